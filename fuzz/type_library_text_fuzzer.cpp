// libFuzzer target: type library text, as modules carry it.
#include "type_library_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return CheckTypeLibraryText(data, size);
}
