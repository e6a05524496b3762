// SAFEARRAY: one block for the descriptor (with the element type in the four
// bytes before it, as published) and one for the data, both from the task
// allocator. Data is stored with the leftmost dimension varying fastest.
#include <platform/oleauto.h>

#include <cstring>
#include <new>

namespace {

constexpr size_t kPrefix = 16; // keeps the descriptor 8-byte aligned

// Zero marks a type that arrays cannot hold. SafeArrayCreate turns such types away, and must,
// because AllocateData divides by this size.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(void*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

// The flag beside FADF_HAVEVARTYPE decides how elements are owned: releasing, getting, putting and
// copying branch on it. A type without such a flag is handled as plain bytes.
USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
        return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN:
        return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH:
        return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT:
        return FADF_HAVEVARTYPE | FADF_VARIANT;
    default:
        return FADF_HAVEVARTYPE;
    }
}

// Returns a reference because NewDescriptor writes the type through it too. The value starts at
// byte 12 of the 16-byte prefix.
VARTYPE& TypeOf(SAFEARRAY* psa) {
    return *reinterpret_cast<VARTYPE*>(reinterpret_cast<BYTE*>(psa) - sizeof(DWORD));
}

// Elements, or 0 when the product overflows the address space.
size_t CountOf(const SAFEARRAY* psa) {
    // SIZE_MAX is the overflow mark that AllocateData tests for. A result of 0 is an ordinary
    // empty array, with some dimension of no elements.
    size_t count = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) {
        size_t n = psa->rgsabound[d].cElements;
        // The division detects overflow before the multiplication would wrap; testing n first
        // avoids dividing by zero.
        if (n && count > SIZE_MAX / n)
            return SIZE_MAX;
        count *= n;
    }
    return count;
}

SAFEARRAY* NewDescriptor(VARTYPE vt, UINT dims) {
    // SAFEARRAY already contains one bound, hence dims - 1: three dimensions need room for two
    // more. With dims of 0 the subtraction would wrap, so callers pass at least 1.
    size_t size = kPrefix + sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!block)
        return nullptr;
    // Zeroing leaves the array unlocked and pvData null, which ReleaseElements takes as nothing to
    // release.
    std::memset(block, 0, size);
    SAFEARRAY* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
    TypeOf(psa) = vt;
    psa->cDims = USHORT(dims);
    psa->fFeatures = FeaturesOf(vt);
    psa->cbElements = ElementSize(vt);
    return psa;
}

// The allocation began kPrefix bytes before the descriptor, so that address has to go back to the
// allocator. The data block is separate and must be freed first, while pvData can still be read.
void FreeDescriptor(SAFEARRAY* psa) {
    CoTaskMemFree(reinterpret_cast<BYTE*>(psa) - kPrefix);
}

// Gives up what the elements own but keeps the data block itself. Slots that were not filled are
// harmless, since AllocateData zeroes them to null pointers or VT_EMPTY.
void ReleaseElements(SAFEARRAY* psa) {
    if (!psa->pvData)
        return;
    size_t count = CountOf(psa);
    if (psa->fFeatures & FADF_BSTR) {
        BSTR* items = static_cast<BSTR*>(psa->pvData);
        for (size_t i = 0; i < count; ++i)
            SysFreeString(items[i]);
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown** items = static_cast<IUnknown**>(psa->pvData);
        for (size_t i = 0; i < count; ++i)
            if (items[i])
                items[i]->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
        VARIANT* items = static_cast<VARIANT*>(psa->pvData);
        for (size_t i = 0; i < count; ++i)
            VariantClear(&items[i]);
    }
}

// Needs the bounds and cbElements set beforehand. On failure the descriptor still belongs to the
// caller, who frees it.
bool AllocateData(SAFEARRAY* psa) {
    size_t count = CountOf(psa);
    if (count == SIZE_MAX || count > SIZE_MAX / psa->cbElements)
        return false;
    size_t bytes = count * psa->cbElements;
    psa->pvData = CoTaskMemAlloc(bytes);
    if (!psa->pvData)
        return false;
    // CoTaskMemAlloc returns at least one byte even for an empty array, so clearing one byte stays
    // inside the block.
    std::memset(psa->pvData, 0, bytes ? bytes : 1);
    return true;
}

// The element's address, or null for an index out of bounds. rgIndices
// is ordered as rgsabound, rightmost dimension first.
BYTE* ElementAt(SAFEARRAY* psa, const LONG* indices) {
    // Each step scales the offset by the current bound and adds the index, so the last index
    // varies fastest. With stored bounds of 3 and 2 elements from 0, indices {2, 1} give 0 * 3 + 2
    // = 2, then 2 * 2 + 1 = 5, the last of six elements.
    size_t offset = 0;
    for (USHORT d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& bound = psa->rgsabound[d];
        // Subtracting in 64 bits avoids overflow: index 2147483647 with lower bound -1 gives
        // 2147483648, which a LONG cannot hold.
        LONGLONG at = LONGLONG(indices[d]) - bound.lLbound;
        if (at < 0 || at >= LONGLONG(bound.cElements))
            return nullptr;
        offset = offset * bound.cElements + size_t(at);
    }
    return static_cast<BYTE*>(psa->pvData) + offset * psa->cbElements;
}

} // namespace

PLATFORM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (cDims == 0 || cDims > 0xFFFF || !rgsabound || ElementSize(vt) == 0)
        return nullptr;
    SAFEARRAY* psa = NewDescriptor(vt, cDims);
    if (!psa)
        return nullptr;
    // The caller lists the leftmost dimension first while the descriptor stores it last, so the
    // order is reversed. This must precede AllocateData, which takes the element count from the
    // stored bounds.
    for (UINT d = 0; d < cDims; ++d)
        psa->rgsabound[cDims - 1 - d] = rgsabound[d];
    if (!AllocateData(psa)) {
        FreeDescriptor(psa);
        return nullptr;
    }
    return psa;
}

PLATFORM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

PLATFORM_API HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa)
        return S_OK;
    // A locked array is left untouched, because someone may still hold the pointer from
    // SafeArrayAccessData.
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    // The elements go first, since finding them needs both the data block and the bounds in the
    // descriptor.
    ReleaseElements(psa);
    CoTaskMemFree(psa->pvData);
    FreeDescriptor(psa);
    return S_OK;
}

// Locking just counts holders: it keeps SafeArrayDestroy from freeing the array but does not stop
// reads or writes of elements.
PLATFORM_API HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    // The count is 16 bits wide; one more lock would wrap it to 0 and make the array look
    // unlocked.
    if (psa->cLocks == 0xFFFF)
        return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

PLATFORM_API HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

// Success leaves one lock held, which the caller gives back through SafeArrayUnaccessData. When
// locking fails the caller gets a null pointer.
PLATFORM_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData)
        return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
    return hr;
}

PLATFORM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

PLATFORM_API UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}

PLATFORM_API UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

// nDim counts from 1 at the leftmost dimension, which is stored last: of three dimensions, nDim 1
// reads rgsabound[2] and nDim 3 reads rgsabound[0].
PLATFORM_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

PLATFORM_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    // The upper bound is the last valid index, not one past it: five elements from 1 end at 5. An
    // empty dimension from 0 reports -1, below its lower bound.
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
    *plUbound = LONG(LONGLONG(bound.lLbound) + LONGLONG(bound.cElements) - 1);
    return S_OK;
}

PLATFORM_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt)
        return E_INVALIDARG;
    if (!(psa->fFeatures & FADF_HAVEVARTYPE))
        return E_INVALIDARG;
    *pvt = TypeOf(psa);
    return S_OK;
}

// The caller receives its own string copy, reference or variant and has to release it.
PLATFORM_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !pv)
        return E_INVALIDARG;
    BYTE* at = ElementAt(psa, rgIndices);
    if (!at)
        return DISP_E_BADINDEX;
    if (psa->fFeatures & FADF_BSTR) {
        BSTR source = *reinterpret_cast<BSTR*>(at);
        // Copying by byte length keeps embedded nulls and strings with an odd number of bytes.
        BSTR copy = source ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source),
                                                   SysStringByteLen(source))
                           : nullptr;
        if (source && !copy)
            return E_OUTOFMEMORY;
        *static_cast<BSTR*>(pv) = copy;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* item = *reinterpret_cast<IUnknown**>(at);
        if (item)
            item->AddRef();
        *static_cast<IUnknown**>(pv) = item;
    } else if (psa->fFeatures & FADF_VARIANT) {
        VARIANT* out = static_cast<VARIANT*>(pv);
        // VariantCopy clears its target first, so the caller's possibly uninitialised memory has
        // to become VT_EMPTY before that.
        VariantInit(out);
        return VariantCopy(out, reinterpret_cast<VARIANT*>(at));
    } else {
        std::memcpy(pv, at, psa->cbElements);
    }
    return S_OK;
}

// For strings and interfaces pv is the BSTR or interface pointer itself, and null is stored as
// such. For other types pv points to the value and must not be null. The array keeps its own copy
// or reference.
PLATFORM_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices)
        return E_INVALIDARG;
    BYTE* at = ElementAt(psa, rgIndices);
    if (!at)
        return DISP_E_BADINDEX;
    if (psa->fFeatures & FADF_BSTR) {
        BSTR source = static_cast<BSTR>(pv);
        // Copying before the old string is freed keeps the element intact when memory runs out,
        // and also allows pv to be the very string stored there.
        BSTR copy = source ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source),
                                                   SysStringByteLen(source))
                           : nullptr;
        if (source && !copy)
            return E_OUTOFMEMORY;
        SysFreeString(*reinterpret_cast<BSTR*>(at));
        *reinterpret_cast<BSTR*>(at) = copy;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* item = static_cast<IUnknown*>(pv);
        // Taking the new reference before dropping the old one keeps the object alive when the
        // same pointer is stored again.
        if (item)
            item->AddRef();
        IUnknown*& slot = *reinterpret_cast<IUnknown**>(at);
        if (slot)
            slot->Release();
        slot = item;
    } else if (psa->fFeatures & FADF_VARIANT) {
        if (!pv)
            return E_INVALIDARG;
        return VariantCopy(reinterpret_cast<VARIANT*>(at), static_cast<VARIANT*>(pv));
    } else {
        if (!pv)
            return E_INVALIDARG;
        std::memcpy(at, pv, psa->cbElements);
    }
    return S_OK;
}

PLATFORM_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    SAFEARRAY* copy = NewDescriptor(TypeOf(psa), psa->cDims);
    if (!copy)
        return E_OUTOFMEMORY;
    // Just the flags that describe the element type carry over; others, such as those on how the
    // source was allocated, would not fit the copy. Its lock count starts at 0 even if the source
    // is locked.
    copy->fFeatures = psa->fFeatures &
                      (FADF_HAVEVARTYPE | FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT);
    copy->cbElements = psa->cbElements;
    for (USHORT d = 0; d < psa->cDims; ++d)
        copy->rgsabound[d] = psa->rgsabound[d];
    if (!AllocateData(copy)) {
        FreeDescriptor(copy);
        return E_OUTOFMEMORY;
    }
    size_t count = CountOf(psa);
    if (psa->fFeatures & FADF_BSTR) {
        BSTR* from = static_cast<BSTR*>(psa->pvData);
        BSTR* to = static_cast<BSTR*>(copy->pvData);
        for (size_t i = 0; i < count; ++i) {
            if (!from[i])
                continue;
            to[i] =
                SysAllocStringByteLen(reinterpret_cast<LPCSTR>(from[i]), SysStringByteLen(from[i]));
            if (!to[i]) {
                // Slots not reached yet are still null, so destroying a half-filled copy frees
                // exactly the strings made so far.
                SafeArrayDestroy(copy);
                return E_OUTOFMEMORY;
            }
        }
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown** from = static_cast<IUnknown**>(psa->pvData);
        IUnknown** to = static_cast<IUnknown**>(copy->pvData);
        for (size_t i = 0; i < count; ++i)
            if ((to[i] = from[i]))
                to[i]->AddRef();
    } else if (psa->fFeatures & FADF_VARIANT) {
        VARIANT* from = static_cast<VARIANT*>(psa->pvData);
        VARIANT* to = static_cast<VARIANT*>(copy->pvData);
        for (size_t i = 0; i < count; ++i) {
            HRESULT hr = VariantCopy(&to[i], &from[i]);
            if (FAILED(hr)) {
                SafeArrayDestroy(copy);
                return hr;
            }
        }
    } else {
        std::memcpy(copy->pvData, psa->pvData, count * psa->cbElements);
    }
    *ppsaOut = copy;
    return S_OK;
}
