#include "streaming/driver_link.h"

namespace tolvane::streaming {
namespace {

using GetSharePointerProc = void (*)(morlenk::OutChannel**, morlenk::InChannel**);

} // namespace

int LinkDriver(morlenk::OutChannel** outChannel, morlenk::InChannel** inChannel) {
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    if (!driver)
        return -1;
    auto share = reinterpret_cast<GetSharePointerProc>(GetProcAddress(driver, "GetSharePointer"));
    if (!share)
        return -1;
    share(outChannel, inChannel);
    return 0;
}

HANDLE ArmChannel(morlenk::StreamChannel& header, const char* eventName) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, eventName);
    if (!event)
        return nullptr;
    // 0 means "no host" to the driver; the tick count is 0 for one
    // millisecond in every 49.7 days, and a connect then must still count.
    int32_t generation = int32_t(GetTickCount());
    morlenk::Store(header.generation, generation != 0 ? generation : 1);
    return event;
}

void DisarmChannel(morlenk::StreamChannel& header) {
    morlenk::Store(header.generation, 0);
}

} // namespace tolvane::streaming
