// The faults that the faulty stand-in for the real driver makes on request:
// wodMessage(0, kMakeFault, 0, kind, 0) faults in the way the kind names.
#pragma once

#include <platform/types.h>

namespace faulty_driver {

constexpr UINT kMakeFault = 0x7F00;

enum FaultKind : DWORD_PTR {
    kReadAtZero = 1,      // a read of address 0, three calls deep in the module
    kWriteAt16 = 2,       // a write to address 16
    kStackOverflow = 3,   // recursion until the stack runs out
    kChainUnreadable = 4, // a read of 0 whose frame chain leads to unreadable memory
    kChainIntoData = 5,   // a read of 0 whose next return address is in data, not code
    kOutsideModules = 6,  // a read of 0 by code in memory of no module
};

} // namespace faulty_driver
