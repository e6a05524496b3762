// A stand-in for the real sound-card driver whose answers tests can predict:
// every entry point answers a value made from the entry and the message, and
// keeps the arguments of its last call.
#include <platform/win32.h>

struct FakeCall {
    UINT device, message;
    DWORD_PTR instance, p1, p2;
};

namespace {

FakeCall g_last[3];

[[maybe_unused]] DWORD Answer(int entry, UINT device, UINT message, DWORD_PTR instance,
                              DWORD_PTR p1, DWORD_PTR p2) {
    g_last[entry] = FakeCall{device, message, instance, p1, p2};
    return 0x1000u * DWORD(entry + 1) + message * 3u + device;
}

} // namespace

PLATFORM_EXPORT const FakeCall* FakeLastCall(int entry) {
    return &g_last[entry];
}

PLATFORM_EXPORT LRESULT DriverProc(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM) {
    return 1;
}

#ifndef FAKE_WITHOUT_ENTRY_POINTS
PLATFORM_EXPORT DWORD wodMessage(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    return Answer(0, device, message, instance, p1, p2);
}

PLATFORM_EXPORT DWORD widMessage(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    return Answer(1, device, message, instance, p1, p2);
}

PLATFORM_EXPORT DWORD mxdMessage(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    return Answer(2, device, message, instance, p1, p2);
}
#endif
