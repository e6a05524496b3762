// BSTR: a block from the task allocator holding the byte count, the
// characters and a terminating NUL; the BSTR points at the first character.
#include <platform/oleauto.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPrefix = sizeof(DWORD);

BYTE* BlockOf(BSTR text) {
    return reinterpret_cast<BYTE*>(text) - kPrefix;
}

// Room for the byte count, the bytes and two NUL bytes (three when the count
// is odd, so the string still ends with a whole NUL character).
BSTR Allocate(const void* data, UINT bytes) {
    size_t total = kPrefix + size_t(bytes) + 3;
    if (bytes > 0x7FFFFFF0u)
        return nullptr;
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(total));
    if (!block)
        return nullptr;
    DWORD count = bytes;
    std::memcpy(block, &count, kPrefix);
    if (data)
        std::memcpy(block + kPrefix, data, bytes);
    else
        std::memset(block + kPrefix, 0, bytes);
    std::memset(block + kPrefix + bytes, 0, 3);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

} // namespace

PLATFORM_API BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz)
        return nullptr;
    size_t length = 0;
    while (psz[length])
        ++length;
    return SysAllocStringLen(psz, UINT(length));
}

PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    if (ui > 0x3FFFFFF0u)
        return nullptr;
    return Allocate(strIn, ui * UINT(sizeof(OLECHAR)));
}

PLATFORM_API BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
    return Allocate(psz, len);
}

PLATFORM_API INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr)
        return FALSE;
    BSTR fresh = SysAllocStringLen(psz, len);
    if (!fresh)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

PLATFORM_API INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr)
        return FALSE;
    BSTR fresh = SysAllocString(psz);
    if (psz && !fresh)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

PLATFORM_API void SysFreeString(BSTR bstrString) {
    if (bstrString)
        CoTaskMemFree(BlockOf(bstrString));
}

PLATFORM_API UINT SysStringByteLen(BSTR bstr) {
    if (!bstr)
        return 0;
    DWORD count = 0;
    std::memcpy(&count, BlockOf(bstr), kPrefix);
    return count;
}

PLATFORM_API UINT SysStringLen(BSTR pbstr) {
    return SysStringByteLen(pbstr) / UINT(sizeof(OLECHAR));
}
