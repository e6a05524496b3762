// A wave header's flags as a program polls them: the card's thread sets
// WHDR_DONE while the program's thread looks.
#pragma once

#include <platform/win32.h>

#include <atomic>

namespace test_support {

inline bool IsDone(const WAVEHDR& header) {
    return std::atomic_ref(const_cast<DWORD&>(header.dwFlags)).load(std::memory_order_acquire) &
           WHDR_DONE;
}

} // namespace test_support
