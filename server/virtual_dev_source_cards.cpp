// VirtualDevSource's chaining members: the receivers, and the Destination
// that is not offered. (The sound card members are streaming_dispatch.h's.)
#include "virtual_dev_source.h"

#include <algorithm>

namespace tolvane {

HRESULT CVirtualDevSource::SetReDirect(LONG Receiver, LONG_PTR pCBFun) {
    PLATFORM_TRACE(server, "VirtualDevSource.SetReDirect(%ld, %#lx)", long(Receiver),
                   static_cast<unsigned long>(pCBFun));
    auto callback = reinterpret_cast<RedirectCallback>(pCBFun);
    std::lock_guard lock(receiversLock_);
    auto entry =
        std::find_if(receivers_.begin(), receivers_.end(),
                     [Receiver](const RedirectEntry& e) { return e.receiver == Receiver; });
    if (!callback) {
        if (entry != receivers_.end())
            receivers_.erase(entry);
    } else if (entry != receivers_.end()) {
        entry->callback = callback;
    } else {
        try {
            receivers_.push_back({Receiver, callback});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

void CVirtualDevSource::CallReceivers(int32_t code, const void* data, int32_t bytes) {
    // Held for the whole walk (streaming/callout_lock.h): once SetReDirect has
    // removed a receiver, it is not called again. A receiver that changes the
    // list from inside its call changes what the rest of the walk meets.
    std::lock_guard lock(receiversLock_);
    if (!receivers_.empty())
        PLATFORM_TRACE(server, "VirtualDevSource: %zu receivers, code %d, %d bytes",
                       receivers_.size(), int(code), int(bytes));
    for (size_t at = 0; at < receivers_.size(); ++at) {
        RedirectEntry entry = receivers_[at];
        entry.callback(entry.receiver, code, data, bytes);
        if (at < receivers_.size() && receivers_[at].receiver == entry.receiver)
            continue;
        // The list changed in the call: go on after the receiver just called,
        // wherever it stands now; removed, its successor moved to its place.
        auto called =
            std::find_if(receivers_.begin(), receivers_.end(),
                         [&entry](const RedirectEntry& e) { return e.receiver == entry.receiver; });
        at = called != receivers_.end() ? size_t(called - receivers_.begin()) : at - 1;
    }
}

HRESULT CVirtualDevSource::put_Destination(IUnknown* newVal) {
    PLATFORM_TRACE(server, "VirtualDevSource.put_Destination(%p)", static_cast<void*>(newVal));
    return E_NOTIMPL; // the capture object takes no receiver objects
}

} // namespace tolvane
