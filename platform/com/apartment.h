// The apartment of the calling thread. A thread enters one with
// CoInitializeEx and leaves it after as many CoUninitialize calls; a thread
// that ends while inside leaves it then.
#pragma once

#include <platform/com.h>

namespace platform::com {

enum class Apartment {
    None,
    SingleThreaded,
    MultiThreaded,
    // Not entered, but the process has a multithreaded apartment, which then
    // serves this thread too.
    ImplicitMultiThreaded,
};

HRESULT EnterApartment(LPVOID reserved, DWORD coinit);
void LeaveApartment();
Apartment CurrentApartment();

} // namespace platform::com
