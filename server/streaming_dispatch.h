// What both streaming objects answer alike, defined once: the dispatch
// implementation of their interface, StreamMode (the hidden window's one
// atomic, which the worker reads at every delivery) and the PhyDev members
// (the real cards of the object's direction). Derived is the object; it
// derives from InvisibleWindowSink and names itself in kTraceName.
#pragma once

#include "sound_cards.h"

#include <atl/atl.h>
#include <platform/trace.h>
#include <tolvane/tolvane.h>

namespace tolvane {

template <class Derived, class Interface, const IID* piid>
class StreamingDispatch : public platform::atl::IDispatchImpl<Interface, piid, &LIBID_TOLVANELib> {
public:
    HRESULT get_StreamMode(STREAM_MODE* pVal) override {
        PLATFORM_TRACE(server, "%s.get_StreamMode(%p)", Derived::kTraceName,
                       static_cast<void*>(pVal));
        if (!pVal)
            return E_INVALIDARG;
        *pVal = STREAM_MODE(Self().StreamMode());
        return S_OK;
    }
    // Any value is kept; only SingleThreaded selects the window.
    HRESULT put_StreamMode(STREAM_MODE newVal) override {
        PLATFORM_TRACE(server, "%s.put_StreamMode(%d)", Derived::kTraceName, int(newVal));
        Self().SetStreamMode(int32_t(newVal));
        return S_OK;
    }
    HRESULT get_PhyDevCount(LONG* pVal) override {
        PLATFORM_TRACE(server, "%s.get_PhyDevCount(%p)", Derived::kTraceName,
                       static_cast<void*>(pVal));
        return cards_.Count(pVal);
    }
    HRESULT PhyDevGetName(LONG Index, BSTR* pVal) override {
        PLATFORM_TRACE(server, "%s.PhyDevGetName(%ld, %p)", Derived::kTraceName, long(Index),
                       static_cast<void*>(pVal));
        return cards_.Name(Index, pVal);
    }
    HRESULT PhyDevMapSet(LONG Index) override {
        PLATFORM_TRACE(server, "%s.PhyDevMapSet(%ld)", Derived::kTraceName, long(Index));
        return cards_.Choose(Index);
    }

protected:
    explicit StreamingDispatch(SoundCardChoice::Direction direction) : cards_(direction) {}

private:
    Derived& Self() { return static_cast<Derived&>(*this); }

    SoundCardChoice cards_; // the object's thread only
};

} // namespace tolvane
