// VirtualDevSource: takes what programs play into "Virtual Device Playback"
// and hands it to the host. The object's identity, dispatch, error
// information and connection point are here; the streaming members are in
// virtual_dev_source_streaming.cpp.
#pragma once

#include "event_proxies.h"
#include "interface_thunks.h"
#include "stream_object_state.h"

#include <atl/atl.h>
#include <tolvane/tolvane.h>

namespace tolvane {

using namespace platform::atl;

// Lets a COM host capture a playback stream. Setting Connected claims the channel and starts a
// worker thread, which hands each chunk first to the recording file, then to the redirect
// callbacks, and last to the event sink.
class CVirtualDevSource
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CComCoClass<CVirtualDevSource, &CLSID_VirtualDevSource>,
      public IDispatchImpl<IVirtualDevSource, &IID_IVirtualDevSource, &LIBID_TOLVANELib>,
      public ISupportErrorInfoImpl<&IID_IVirtualDevSource>,
      public IConnectionPointContainerImpl<CVirtualDevSource>,
      public CProxy_IVirtualDevSourceEvents<CVirtualDevSource> {
public:
    CVirtualDevSource() = default;
    CVirtualDevSource(const CVirtualDevSource&) = delete;
    CVirtualDevSource& operator=(const CVirtualDevSource&) = delete;

    DECLARE_REGISTRY_RESOURCEID(102)

    BEGIN_COM_MAP(CVirtualDevSource)
    COM_INTERFACE_ENTRY(IVirtualDevSource)
    COM_INTERFACE_ENTRY2(IDispatch, IVirtualDevSource)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CVirtualDevSource)
    CONNECTION_POINT_ENTRY(DIID__IVirtualDevSourceEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT get_Connected(VARIANT_BOOL* pVal) override;
    // Connecting twice is harmless. Disconnecting from inside a handler doesn't wait for the
    // worker, which can't end until that handler returns.
    HRESULT put_Connected(VARIANT_BOOL newVal) override;
    HRESULT get_ControlInterface(IUnknown** pVal) override {
        return pVal ? QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pVal)) : E_INVALIDARG;
    }
    // Receiver is the key: a repeated value swaps its callback, and a zero pCBFun removes it.
    HRESULT SetReDirect(LONG_PTR Receiver, LONG_PTR pCBFun) override;
    HRESULT put_Destination(IUnknown* newVal) override;
    HRESULT get_StreamMode(STREAM_MODE* pVal) override { return state_.GetStreamMode(pVal); }
    HRESULT put_StreamMode(STREAM_MODE newVal) override { return state_.SetStreamMode(newVal); }
    HRESULT get_WaveFormat(IWAVEFORMATEX** ppVal) override { return state_.GetWaveFormat(ppVal); }
    // Succeeds only while OnStreamData is being fired, and returns a copy of that chunk.
    HRESULT get_ReadStream(VARIANT* pVal) override;
    HRESULT AboutBox() override;
    HRESULT get_IsStreaming(VARIANT_BOOL* pVal) override;
    // Only stores the name; the worker creates the file at the next chunk, so S_OK doesn't prove
    // it opened. An empty name stops recording.
    HRESULT Record(BSTR WaveFileName) override;
    HRESULT get_PhyDevCount(LONG* pVal) override;
    // Index counts playable cards in the list get_PhyDevCount last took: with playable, not
    // playable, playable, index 1 is the third card.
    HRESULT PhyDevMapSet(LONG Index) override;
    HRESULT PhyDevGetName(LONG Index, BSTR* pVal) override;

private:
    StreamObjectState state_;
};

} // namespace tolvane
