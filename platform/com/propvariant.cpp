#include <platform/propsys.h>

PLATFORM_API HRESULT PropVariantClear(PROPVARIANT* pvar) {
    if (!pvar)
        return E_INVALIDARG;
    switch (pvar->vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_ERROR:
    case VT_FILETIME:
        break;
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
    // VT_BSTR, interfaces and vectors join once their allocators exist;
    // until then they are refused rather than leaked.
    default:
        return STG_E_INVALIDPARAMETER;
    }
    PropVariantInit(pvar);
    return S_OK;
}
