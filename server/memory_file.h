// MemoryFile: a whole file loaded into memory, for PlayFromMemory.
#pragma once

#include "interface_thunks.h"

#include <atl/atl.h>
#include <tolvane/tolvane.h>

namespace tolvane {

using namespace platform::atl;

class CMemoryFile : public CComObjectRootEx<CComSingleThreadModel>,
                    public CComCoClass<CMemoryFile, &CLSID_MemoryFile>,
                    public IDispatchImpl<IMemoryFile, &IID_IMemoryFile, &LIBID_TOLVANELib> {
public:
    CMemoryFile() = default;
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;
    void FinalRelease() { Empty(); }

    DECLARE_REGISTRY_RESOURCEID(112)

    BEGIN_COM_MAP(CMemoryFile)
    COM_INTERFACE_ENTRY(IMemoryFile)
    COM_INTERFACE_ENTRY2(IDispatch, IMemoryFile)
    END_COM_MAP()

    // The file byte for byte as stored; E_INVALIDARG when it cannot be opened,
    // E_OUTOFMEMORY, E_FAIL when it cannot be read whole. On every failure the
    // object holds nothing. An empty file loads as address 0, size 0.
    HRESULT Load(BSTR FileName) override;
    HRESULT get_MemoryAddress(LONG_PTR* pVal) override;
    HRESULT get_MemorySize(LONG* pVal) override;

private:
    void Empty();

    BYTE* content_ = nullptr; // owned
    LONG size_ = 0;
};

} // namespace tolvane
