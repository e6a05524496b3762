// The COM entry points, thin over apartment.h, activation.h and guid_text.h.
#include "com/activation.h"
#include "com/apartment.h"
#include "com/guid_text.h"

PLATFORM_API HRESULT CoInitialize(LPVOID pvReserved) {
    return platform::com::EnterApartment(pvReserved, COINIT_APARTMENTTHREADED);
}

PLATFORM_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    return platform::com::EnterApartment(pvReserved, dwCoInit);
}

PLATFORM_API void CoUninitialize(void) {
    platform::com::LeaveApartment();
}

PLATFORM_API HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                      REFIID riid, LPVOID* ppv) {
    return platform::com::CreateInstance(rclsid, pUnkOuter, dwClsContext, riid, ppv);
}

PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (!pclsid)
        return E_INVALIDARG;
    *pclsid = CLSID_NULL;
    if (!lpsz)
        return S_OK;
    return platform::com::ParseGuid(lpsz, pclsid) ? S_OK : CO_E_CLASSSTRING;
}

PLATFORM_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    std::string text = platform::com::GuidText(rguid);
    if (!lpsz || cchMax < int(text.size() + 1))
        return 0;
    for (size_t i = 0; i <= text.size(); ++i)
        lpsz[i] = char16_t(text[i]);
    return int(text.size() + 1);
}
