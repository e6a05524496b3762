// The thunks through which IDispatch::Invoke reaches each member of the
// dual interfaces, one per function-table slot, derived from library.def.
#pragma once

#include <atl/dispatch.h>
#include <tolvane/tolvane.h>

namespace platform::atl {

#define TLB_INTERFACE_BEGIN(name, help, guid)                                                      \
    template <> struct InterfaceThunks<name> {                                                     \
        static const DISPATCH_THUNK table[];                                                       \
        static const UINT count;                                                                   \
    };
#include <tolvane/macros.h>

#include <tolvane/library.def>

#include <tolvane/macros_end.h>

} // namespace platform::atl
