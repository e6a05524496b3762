#include "com/variant_types.h"

#include <platform/propsys.h>

PLATFORM_API HRESULT PropVariantClear(PROPVARIANT* pvar) {
    if (!pvar)
        return E_INVALIDARG;
    switch (pvar->vt) {
    case VT_LPSTR:
        CoTaskMemFree(pvar->pszVal);
        break;
    case VT_LPWSTR:
        CoTaskMemFree(pvar->pwszVal);
        break;
    case VT_CLSID:
        CoTaskMemFree(pvar->puuid);
        break;
    case VT_BLOB:
        CoTaskMemFree(pvar->blob.pBlobData);
        break;
    default:
        // VT_BSTR, interfaces and vectors join once their allocators exist;
        // until then they are refused rather than leaked.
        if (!platform::com::IsPlainType(pvar->vt) && pvar->vt != VT_FILETIME)
            return STG_E_INVALIDPARAMETER;
    }
    PropVariantInit(pvar);
    return S_OK;
}
