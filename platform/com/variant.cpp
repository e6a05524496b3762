// VARIANT: initialising, clearing and copying.
#include "com/variant_types.h"

#include <platform/oleauto.h>

namespace {

using platform::com::IsPlainType;

// Takes a VT_BYREF or VT_ARRAY type whatever its base type is, because clearing and copying then
// go by the flag alone. A bare VT_VARIANT is refused.
bool IsKnownType(VARTYPE vt) {
    if (vt & VT_BYREF)
        return true;
    if (vt & VT_ARRAY)
        return true;
    return IsPlainType(vt) || vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH;
}

} // namespace

PLATFORM_API void VariantInit(VARIANTARG* pvarg) {
    if (pvarg)
        *pvarg = VARIANT{};
}

PLATFORM_API HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg)
        return E_INVALIDARG;
    VARTYPE vt = pvarg->vt;
    if (!IsKnownType(vt))
        return DISP_E_BADVARTYPE;
    // A by-reference variant does not own its target, so only the pointer is dropped and the
    // target stays as it was.
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            // A failed destroy returns before the reset below, so the variant keeps its type and
            // array pointer and the array is not lost.
            HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr))
                return hr;
        } else if (vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && pvarg->punkVal) {
            pvarg->punkVal->Release();
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

PLATFORM_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    if (pvargDest == pvargSrc)
        return S_OK;
    if (!IsKnownType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    // The bitwise copy is enough for plain and by-reference values. For owning types the branches
    // below give the copy its own array, string or reference.
    VARIANT copy = *pvargSrc;
    VARTYPE vt = pvargSrc->vt;
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
            if (FAILED(hr))
                return hr;
        } else if (vt == VT_BSTR && pvargSrc->bstrVal) {
            // Measured in bytes, not characters, so embedded nulls and an odd last byte survive. A
            // null string skips this branch and stays null.
            copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                                 SysStringByteLen(pvargSrc->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && copy.punkVal) {
            copy.punkVal->AddRef();
        }
    }
    // The destination is released only once the copy is whole, so a failed allocation above leaves
    // its old value in place.
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        // The copy already owns its string, array or reference, which would leak if it were not
        // released here.
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

PLATFORM_API HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (!pvarDest || !pvargSrc)
        return E_INVALIDARG;
    if (!(pvargSrc->vt & VT_BYREF))
        return VariantCopy(pvarDest, pvargSrc);
    if (!pvargSrc->byref)
        return E_INVALIDARG;
    VARTYPE vt = VARTYPE(pvargSrc->vt & ~VT_BYREF);
    // Borrows what the reference points to and is never cleared; VariantCopy below turns it into
    // an owned value.
    VARIANT view{};
    if (vt == VT_VARIANT) {
        const VARIANT* inner = pvargSrc->pvarVal;
        // Refusing a second reference to a variant means the call below recurses once at most.
        if (inner->vt == (VT_VARIANT | VT_BYREF))
            return E_INVALIDARG;
        VARIANT copy{};
        HRESULT hr = VariantCopyInd(&copy, inner);
        if (FAILED(hr))
            return hr;
        VariantClear(pvarDest);
        *pvarDest = copy;
        return S_OK;
    }
    view.vt = vt;
    if (vt & VT_ARRAY) {
        view.parray = *pvargSrc->pparray;
    } else {
        switch (vt) {
        case VT_I1:
        case VT_UI1:
            view.bVal = *pvargSrc->pbVal;
            break;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            view.iVal = *pvargSrc->piVal;
            break;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            view.lVal = *pvargSrc->plVal;
            break;
        case VT_R4:
            view.fltVal = *pvargSrc->pfltVal;
            break;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            // The union members share storage, so moving eight bytes as an integer keeps the exact
            // bits of a VT_R8 or VT_DATE.
            view.llVal = *pvargSrc->pllVal;
            break;
        case VT_BSTR:
            view.bstrVal = *pvargSrc->pbstrVal;
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            view.punkVal = *pvargSrc->ppunkVal;
            break;
        default:
            return DISP_E_BADVARTYPE;
        }
    }
    VARIANT copy{};
    HRESULT hr = VariantCopy(&copy, &view);
    if (FAILED(hr))
        return hr;
    hr = VariantClear(pvarDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvarDest = copy;
    return S_OK;
}
