/*
 * Reads a whole file through the multimedia I/O calls into one heap block and hands out its
 * address and size. Load fills the block, the two getters report it, and Empty frees it, both
 * before each Load and at final release. An address obtained earlier is therefore dangling once
 * Load is called again, even if that call fails.
 */
#include "memory_file.h"

#include "bstr_text.h"

#include <platform/trace.h>

#include <cstdio>
#include <new>
#include <vector>

namespace tolvane {

void CMemoryFile::Empty() {
    delete[] content_;
    content_ = nullptr;
    size_ = 0;
}

HRESULT CMemoryFile::Load(BSTR FileName) {
    PLATFORM_TRACE(server, "MemoryFile.Load(%s)", TraceText(FileName).c_str());
    Empty();
    std::vector<WCHAR> name;
    try {
        // SysStringLen gives 0 for a null BSTR, so null becomes an empty name instead of a bad
        // read.
        name.assign(FileName, FileName + SysStringLen(FileName));
        name.push_back(u'\0');
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    HMMIO file = mmioOpenW(name.data(), nullptr, MMIO_READ | MMIO_DENYNONE);
    if (!file)
        return E_INVALIDARG;
    LONG length = mmioSeek(file, 0, SEEK_END);
    if (length < 0) {
        mmioClose(file, 0);
        return E_FAIL;
    }
    if (length == 0) {
        mmioClose(file, 0);
        return S_OK;
    }
    BYTE* block = new (std::nothrow) BYTE[size_t(length)];
    if (!block) {
        mmioClose(file, 0);
        return E_OUTOFMEMORY;
    }
    // Measuring the length left the position at the end, so rewind first; a failed rewind yields
    // -1, which the length check below rejects like a short read.
    LONG read = mmioSeek(file, 0, SEEK_SET) == 0
                    ? mmioRead(file, reinterpret_cast<HPSTR>(block), length)
                    : -1;
    mmioClose(file, 0);
    if (read != length) {
        delete[] block;
        return E_FAIL;
    }
    content_ = block;
    size_ = length;
    return S_OK;
}

HRESULT CMemoryFile::get_MemoryAddress(LONG_PTR* pVal) {
    PLATFORM_TRACE(server, "MemoryFile.get_MemoryAddress(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = reinterpret_cast<LONG_PTR>(content_);
    return S_OK;
}

HRESULT CMemoryFile::get_MemorySize(LONG* pVal) {
    PLATFORM_TRACE(server, "MemoryFile.get_MemorySize(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = size_;
    return S_OK;
}

} // namespace tolvane
