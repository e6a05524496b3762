// CoWAVEFORMATEX: one WAVEFORMATEX record shown as properties. The streaming
// objects write their stream's format straight into the record's memory.
#pragma once

#include "interface_thunks.h"

#include <atl/atl.h>
#include <tolvane/tolvane.h>

namespace tolvane {

using namespace platform::atl;

// The record as stored: 18 bytes, then cbSize extra bytes.
inline constexpr size_t kWaveFormatSize = 18;

class CWAVEFORMATEX : public CComObjectRootEx<CComSingleThreadModel>,
                      public CComCoClass<CWAVEFORMATEX, &CLSID_CoWAVEFORMATEX>,
                      public IDispatchImpl<IWAVEFORMATEX, &IID_IWAVEFORMATEX, &LIBID_TOLVANELib> {
public:
    CWAVEFORMATEX() = default;
    CWAVEFORMATEX(const CWAVEFORMATEX&) = delete;
    CWAVEFORMATEX& operator=(const CWAVEFORMATEX&) = delete;
    void FinalRelease();

    DECLARE_REGISTRY_RESOURCEID(101)

    BEGIN_COM_MAP(CWAVEFORMATEX)
    COM_INTERFACE_ENTRY(IWAVEFORMATEX)
    COM_INTERFACE_ENTRY2(IDispatch, IWAVEFORMATEX)
    END_COM_MAP()

    // A record not yet given (no Address put so far) reads as all zero,
    // with Address 0.
    HRESULT get_FormatTag(LONG* pVal) override;
    HRESULT get_Channels(LONG* pVal) override;
    HRESULT get_SamplesPerSec(LONG* pVal) override;
    HRESULT get_AvgBytesPerSec(LONG* pVal) override;
    HRESULT get_BlockAlign(LONG* pVal) override;
    HRESULT get_BitsPerSample(LONG* pVal) override;
    HRESULT get_Address(LONG_PTR* pVal) override;
    HRESULT put_Address(LONG_PTR newVal) override;

private:
    WAVEFORMATEX Read() const;

    BYTE* format_ = nullptr; // owned; its address never changes once set
    size_t extra_ = 0;       // extra bytes the record has room for
};

} // namespace tolvane
