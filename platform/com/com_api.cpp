// The COM entry points, thin over apartment.h, activation.h and guid_text.h.
#include "com/activation.h"
#include "com/apartment.h"
#include "com/guid_text.h"
#include "com/registry_text.h"
#include "com/text.h"
#include <platform/boundary.h>

#include <cstring>

// Takes no flags and asks for a single-threaded apartment, so a thread already inside the
// multithreaded one gets RPC_E_CHANGED_MODE.
PLATFORM_API HRESULT CoInitialize(LPVOID pvReserved) {
    return platform::ComEntry([&]() -> HRESULT {
        return platform::com::EnterApartment(pvReserved, COINIT_APARTMENTTHREADED);
    });
}

PLATFORM_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    return platform::ComEntry(
        [&]() -> HRESULT { return platform::com::EnterApartment(pvReserved, dwCoInit); });
}

// Owed once for every successful CoInitialize or CoInitializeEx, including those that answered
// S_FALSE.
PLATFORM_API void CoUninitialize(void) {
    platform::CallAtBoundary([&] { platform::com::LeaveApartment(); });
}

PLATFORM_API HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                      REFIID riid, LPVOID* ppv) {
    return platform::ComEntry([&]() -> HRESULT {
        return platform::com::CreateInstance(rclsid, pUnkOuter, dwClsContext, riid, ppv);
    });
}

PLATFORM_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved,
                                      REFIID riid, LPVOID* ppv) {
    return platform::ComEntry([&]() -> HRESULT {
        // Refused before GetClassObject runs, so in this case *ppv is left as it was.
        if (pvReserved)
            return E_INVALIDARG;
        return platform::com::GetClassObject(rclsid, dwClsContext, riid, ppv);
    });
}

PLATFORM_API void CoFreeUnusedLibraries(void) {
    platform::CallAtBoundary([&] { platform::com::FreeUnusedServers(); });
}

// Reads the class identifier's text from the CLSID key below the ProgID and parses it. A malformed
// name, a missing key and text that is no GUID all end in CO_E_CLASSSTRING.
PLATFORM_API HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    return platform::ComEntry([&]() -> HRESULT {
        if (!lpszProgID || !lpclsid)
            return E_INVALIDARG;
        *lpclsid = CLSID_NULL;
        std::string progId = platform::com::Narrow(lpszProgID);
        std::string text;
        // A ProgID is one key name: a backslash would reach into another key.
        if (progId.empty() || progId.find('\\') != std::string::npos ||
            !platform::com::ReadRegistryString(HKEY_CLASSES_ROOT, progId + "\\CLSID", "", &text))
            return CO_E_CLASSSTRING;
        return platform::com::ParseGuid(platform::com::Wide(text), lpclsid) ? S_OK
                                                                            : CO_E_CLASSSTRING;
    });
}

// The reverse lookup, through the ProgID key below the class's own key. The output is nulled
// first, so the later failures leave the caller no stale pointer to free.
PLATFORM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    return platform::ComEntry([&]() -> HRESULT {
        if (!lplpszProgID)
            return E_INVALIDARG;
        *lplpszProgID = nullptr;
        std::string text;
        if (!platform::com::ReadRegistryString(
                HKEY_CLASSES_ROOT, "CLSID\\" + platform::com::GuidText(clsid) + "\\ProgID", "",
                &text) ||
            text.empty())
            return REGDB_E_CLASSNOTREG;
        std::u16string wide = platform::com::Wide(text);
        // Comes from the task allocator because the caller owns the string and frees it with
        // CoTaskMemFree. The extra character is for the NUL: "A.B" takes 4 characters, 8 bytes.
        auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
        if (!out)
            return E_OUTOFMEMORY;
        std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
        *lplpszProgID = out;
        return S_OK;
    });
}

PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    return platform::ComEntry([&]() -> HRESULT {
        if (!pclsid)
            return E_INVALIDARG;
        *pclsid = CLSID_NULL;
        // A null string is not an error here: it yields CLSID_NULL and success.
        if (!lpsz)
            return S_OK;
        return platform::com::ParseGuid(lpsz, pclsid) ? S_OK : CO_E_CLASSSTRING;
    });
}

PLATFORM_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    return platform::ValueAtBoundary<int>(0, [&]() -> int {
        std::string text = platform::com::GuidText(rguid);
        // cchMax counts characters with the NUL. The usual braced GUID text has 38, so 39 is the
        // smallest buffer that works and also the value returned; a smaller one gets 0 and is not
        // written to.
        if (!lpsz || cchMax < int(text.size() + 1))
            return 0;
        // Runs to i == size() on purpose, which copies the terminating NUL. Widening one char at a
        // time is enough since GUID text is ASCII.
        for (size_t i = 0; i <= text.size(); ++i)
            lpsz[i] = char16_t(text[i]);
        return int(text.size() + 1);
    });
}
