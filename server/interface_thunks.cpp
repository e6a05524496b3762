/*
 * Builds one thunk table per dual interface by expanding library.def once: the begin macro opens
 * the array, each method or property adds an entry, and the end macro closes it and sets the
 * count. An entry's index must equal its function-table slot, which holds because tolvane.h
 * declares the members from the same list in the same order.
 */
#include "interface_thunks.h"

#include <iterator>

namespace platform::atl {

// The seven slots of IUnknown and IDispatch come first; IDispatchImpl
// answers those itself.
#define TLB_INTERFACE_BEGIN(name, help, guid)                                                      \
    const DISPATCH_THUNK InterfaceThunks<name>::table[] = {nullptr, nullptr, nullptr, nullptr,     \
                                                           nullptr, nullptr, nullptr,
#define TLB_METHOD(interface, dispid, name, hidden, help, ...)                                     \
    &DispatchThunk<&interface::name>::Call,
#define TLB_PROPGET(interface, dispid, name, hidden, help, ...)                                    \
    &DispatchThunk<&interface::get_##name>::Call,
#define TLB_PROPPUT(interface, dispid, name, hidden, help, ...)                                    \
    &DispatchThunk<&interface::put_##name>::Call,
// The count is taken here because the header declares the array without a size. An interface with
// two members gets 9: seven null slots plus two thunks.
#define TLB_INTERFACE_END(name)                                                                    \
    }                                                                                              \
    ;                                                                                              \
    const UINT InterfaceThunks<name>::count = UINT(std::size(InterfaceThunks<name>::table));
#include <tolvane/macros.h>

#include <tolvane/library.def>

#include <tolvane/macros_end.h>

} // namespace platform::atl
