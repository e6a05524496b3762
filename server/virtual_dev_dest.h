// VirtualDevDest: keeps "Virtual Device Record" supplied from the host. The
// object's identity, dispatch, error information and connection point are
// here; the streaming members are in virtual_dev_dest_streaming.cpp.
#pragma once

#include "event_proxies.h"
#include "interface_thunks.h"
#include "stream_object_state.h"

#include <atl/atl.h>
#include <tolvane/tolvane.h>

namespace tolvane {

using namespace platform::atl;

class CIVirtualDevDest
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CComCoClass<CIVirtualDevDest, &CLSID_VirtualDevDest>,
      public IDispatchImpl<IVirtualDevDest, &IID_IVirtualDevDest, &LIBID_TOLVANELib>,
      public ISupportErrorInfoImpl<&IID_IVirtualDevDest>,
      public IConnectionPointContainerImpl<CIVirtualDevDest>,
      public CProxy_IIVirtualDevDestEvents<CIVirtualDevDest> {
public:
    CIVirtualDevDest() = default;
    CIVirtualDevDest(const CIVirtualDevDest&) = delete;
    CIVirtualDevDest& operator=(const CIVirtualDevDest&) = delete;

    DECLARE_REGISTRY_RESOURCEID(103)

    BEGIN_COM_MAP(CIVirtualDevDest)
    COM_INTERFACE_ENTRY(IVirtualDevDest)
    COM_INTERFACE_ENTRY2(IDispatch, IVirtualDevDest)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CIVirtualDevDest)
    CONNECTION_POINT_ENTRY(DIID__IIVirtualDevDestEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT get_Connected(VARIANT_BOOL* pVal) override;
    HRESULT put_Connected(VARIANT_BOOL newVal) override;
    HRESULT SetDestination(LONG_PTR Receiver, LONG_PTR pOnWriteData, IUnknown* iRef) override;
    HRESULT get_ControlInterface(IUnknown** pVal) override {
        return pVal ? QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pVal)) : E_INVALIDARG;
    }
    HRESULT get_StreamMode(STREAM_MODE* pVal) override { return state_.GetStreamMode(pVal); }
    HRESULT put_StreamMode(STREAM_MODE newVal) override { return state_.SetStreamMode(newVal); }
    HRESULT WriteStream(VARIANT Data, LONG* retvalue) override;
    HRESULT get_WaveFormat(IWAVEFORMATEX** pVal) override { return state_.GetWaveFormat(pVal); }
    HRESULT Play(BSTR WaveFileName) override;
    HRESULT PlayFromMemory(LONG_PTR MemoryAddress, INT MemorySize) override;
    HRESULT AboutBox() override;
    HRESULT get_IsStreaming(VARIANT_BOOL* pVal) override;
    HRESULT get_MicMute(VARIANT_BOOL* pVal) override;
    HRESULT put_MicMute(VARIANT_BOOL newVal) override;
    HRESULT get_PhyDevCount(LONG* pVal) override;
    HRESULT PhyDevGetName(LONG Index, BSTR* pVal) override;
    HRESULT PhyDevMapSet(LONG Index) override;

private:
    StreamObjectState state_;
};

} // namespace tolvane
