/*
 * Reads the input as type library text, writes it out, reads that back and aborts if the second
 * writing differs, so that the fuzzer records a crash.
 */
#include "type_library_check.h"

#include <platform/type_library.h>

#include <cstdlib>
#include <string>
#include <string_view>

int CheckTypeLibraryText(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::typelib::Library library;
    std::string error;
    if (!platform::typelib::ReadText(text, &library, &error))
        return 0;
    std::string written = platform::typelib::WriteText(library);
    platform::typelib::Library again;
    // Two written texts are compared, since accepted input need not match WriteText's own layout.
    if (!platform::typelib::ReadText(written, &again, &error) ||
        platform::typelib::WriteText(again) != written)
        std::abort();
    return 0;
}
