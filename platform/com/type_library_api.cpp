// Loading type libraries from modules and files, and their registration
// under HKEY_CLASSES_ROOT\TypeLib and \Interface.
#include "com/guid_text.h"
#include "com/registry_changes.h"
#include "com/registry_text.h"
#include "com/text.h"
#include "com/type_library_objects.h"
#include <platform/boundary.h>

#include <platform/kernel.h>
#include <platform/registrar.h>
#include <platform/resources.h>
#include <platform/type_library.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace platform::com {
namespace {

// Exactly the eight characters that ReadLibraryText reads into head; a change of length here needs
// the same change there.
constexpr std::string_view kMagic = "typelib ";

// Both parts are hexadecimal, and FindVersion parses them that way: versions 1 and 10 give "1.a".
std::string VersionText(WORD major, WORD minor) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.%x", unsigned(major), unsigned(minor));
    return text;
}

// Hexadecimal without prefix or leading zeros: 1033 gives "409".
std::string LcidText(LCID lcid) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", unsigned(lcid));
    return text;
}

// The library text of a file or of a module's "TYPELIB" resource.
HRESULT ReadLibraryText(const std::string& file, int resource, std::string* text) {
    std::ifstream in(file, std::ios::binary);
    if (in) {
        char head[8] = {};
        in.read(head, sizeof head);
        // A file that opens with kMagic is the library text itself, and the resource number plays
        // no part. Anything else is tried as a module.
        if (std::string_view(head, size_t(in.gcount())) == kMagic) {
            in.seekg(0);
            text->assign(std::istreambuf_iterator<char>(in), {});
            return S_OK;
        }
    }
    HMODULE module = LoadLibraryA(file.c_str());
    if (!module)
        return TYPE_E_CANTLOADLIBRARY;
    HRESULT hr = TYPE_E_CANTLOADLIBRARY;
    if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resource), "TYPELIB")) {
        if (const void* data = LockResource(LoadResource(module, found))) {
            // The resource lies in the module's memory, so its text is copied out before
            // FreeLibrary.
            text->assign(static_cast<const char*>(data), SizeofResource(module, found));
            hr = S_OK;
        }
    }
    FreeLibrary(module);
    return hr;
}

// On success the caller owns the library in pptlib. Once the arguments have passed the check, a
// failure leaves it null.
HRESULT Load(LPCOLESTR szFile, ITypeLib** pptlib) {
    if (!szFile || !pptlib)
        return E_INVALIDARG;
    *pptlib = nullptr;
    std::string file = Narrow(szFile);
    int resource = 1;
    // "module\2" names the module's second library.
    size_t cut = file.find_last_of('\\');
    // The last component must be one to five digits, which also keeps std::stoi in range.
    // "C:\lib\a.dll\2" becomes file "C:\lib\a.dll" with resource 2, while "C:\lib\a.dll" stays
    // whole with resource 1.
    if (cut != std::string::npos && cut + 1 < file.size() &&
        file.find_first_not_of("0123456789", cut + 1) == std::string::npos &&
        file.size() - cut <= 6) {
        resource = std::stoi(file.substr(cut + 1));
        file.resize(cut);
    }
    std::string text;
    if (HRESULT hr = ReadLibraryText(file, resource, &text); FAILED(hr))
        return hr;
    typelib::Library library;
    std::string error;
    if (!typelib::ReadText(text, &library, &error)) {
        // The parser's message goes to the debugger, as the caller gets just an HRESULT.
        OutputDebugStringA(("type library " + file + ": " + error + "\n").c_str());
        return TYPE_E_INVDATAREAD;
    }
    *pptlib = NewTypeLib(std::move(library));
    return *pptlib ? S_OK : E_OUTOFMEMORY;
}

// The registered version key: the same major version, the highest minor
// version at least the one asked for.
bool FindVersion(REFGUID guid, WORD major, WORD minor, std::string* version) {
    std::string path = "TypeLib\\" + GuidText(guid);
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return false;
    // Starting below zero lets a minor version of 0 count as a match.
    long best = -1;
    for (DWORD i = 0;; ++i) {
        char name[REG_MAX_KEY_NAME_LENGTH + 1];
        // RegEnumKeyExA replaces size with the length of the name, so the full capacity is set
        // again for every key.
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        unsigned foundMajor = 0, foundMinor = 0;
        char tail = 0;
        // The %c catches trailing characters: "1.2" fills two fields and is accepted, "1.2z" fills
        // three and is skipped.
        if (std::sscanf(name, "%x.%x%c", &foundMajor, &foundMinor, &tail) != 2)
            continue;
        // Minor versions compare as numbers, not as text. A request for 1.2 among the keys 1.1,
        // 1.3, 1.a and 2.0 yields 1.a, whose minor version is 10. The name is kept as spelled,
        // because RegisteredPath builds a key path from it.
        if (foundMajor == major && foundMinor >= minor && long(foundMinor) > best) {
            best = long(foundMinor);
            *version = name;
        }
    }
    return best >= 0;
}

// Searches the one version that FindVersion picks; if no path is registered there, no lower
// version is tried.
bool RegisteredPath(REFGUID guid, WORD major, WORD minor, LCID lcid, std::string* path) {
    std::string version;
    if (!FindVersion(guid, major, minor, &version))
        return false;
    std::string base = "TypeLib\\" + GuidText(guid) + "\\" + version + "\\";
    // Goes from the exact language to its primary language, the low ten bits, and then to neutral:
    // 0x409 tries "409", "9" and "0". A win32 entry is preferred to a win64 one within the same
    // language.
    for (const std::string& language : {LcidText(lcid), LcidText(lcid & 0x3FF), std::string("0")})
        for (const char* system : {"win32", "win64"})
            if (ReadRegistryString(HKEY_CLASSES_ROOT, base + language + "\\" + system, "", path))
                return true;
    return false;
}

// Takes ownership of the BSTR and frees it, so the caller must not use it again. Null gives empty
// text.
std::string Text(BSTR text) {
    std::string narrow = Narrow(View(text, true));
    SysFreeString(text);
    return narrow;
}

// Writes the keys of the library and then those of its interfaces, stopping at the first write
// that fails. It does not undo earlier writes itself; RegisterTypeLib runs it inside AllOrNothing.
HRESULT Register(ITypeLib* library, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
    TLIBATTR* attr = nullptr;
    if (HRESULT hr = library->GetLibAttr(&attr); FAILED(hr))
        return hr;
    // Copying the attributes lets them be released at once, so the returns further down need not
    // do it.
    TLIBATTR lib = *attr;
    library->ReleaseTLibAttr(attr);
    BSTR nameText = nullptr, helpText = nullptr;
    library->GetDocumentation(-1, &nameText, &helpText, nullptr, nullptr);
    std::string name = Text(nameText), help = Text(helpText);
    std::string path = Narrow(szFullPath);
    // Without a help directory the folder of the library is used: "C:\lib\a.dll" gives "C:\lib".
    std::string helpDir = szHelpDir ? Narrow(szHelpDir) : path.substr(0, path.find_last_of("/\\"));
    std::string libid = GuidText(lib.guid);
    std::string base = "TypeLib\\" + libid + "\\" + VersionText(lib.wMajorVerNum, lib.wMinorVerNum);
    const char* system = lib.syskind == SYS_WIN64 ? "win64" : "win32";
    // Throwing spares a test after every write; the handler at the end turns the exception back
    // into a return value.
    auto check = [](LSTATUS status) {
        if (status != ERROR_SUCCESS)
            throw HRESULT(TYPE_E_REGISTRYACCESS);
    };
    try {
        check(WriteString(HKEY_CLASSES_ROOT, base, "", help.empty() ? name : help));
        // The disk image flag tells how a library was loaded rather than describing the library,
        // so it is masked out. This number is decimal, unlike the version and language keys.
        check(WriteString(HKEY_CLASSES_ROOT, base + "\\FLAGS", "",
                          std::to_string(lib.wLibFlags & ~LIBFLAG_FHASDISKIMAGE)));
        check(WriteString(HKEY_CLASSES_ROOT, base + "\\HELPDIR", "", helpDir));
        // This is the value RegisteredPath looks up later. It may carry a resource suffix such as
        // "\2", which Load splits off again.
        check(WriteString(HKEY_CLASSES_ROOT, base + "\\" + LcidText(lib.lcid) + "\\" + system, "",
                          path));
        for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
            ITypeInfo* info = nullptr;
            if (FAILED(library->GetTypeInfo(i, &info)))
                continue;
            TYPEATTR* type = nullptr;
            if (SUCCEEDED(info->GetTypeAttr(&type))) {
                // Dispatch interfaces, and interfaces marked dual or automation compatible, can be
                // marshalled from their type information. Others are passed over, so the proxy
                // registered for them is not replaced.
                bool dispatch = type->typekind == TKIND_DISPATCH;
                bool automation = type->typekind == TKIND_INTERFACE &&
                                  (type->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION));
                // The identifier is copied because type may not be used after ReleaseTypeAttr.
                GUID iid = type->guid;
                info->ReleaseTypeAttr(type);
                if (dispatch || automation) {
                    BSTR typeName = nullptr;
                    info->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr);
                    std::string key = "Interface\\" + GuidText(iid);
                    // The system's proxy for IDispatch serves dispatch interfaces, and the type
                    // library marshaller serves the rest.
                    std::string proxy = GuidText(dispatch ? CLSID_PSDispatch : CLSID_PSOAInterface);
                    try {
                        check(WriteString(HKEY_CLASSES_ROOT, key, "", Text(typeName)));
                        check(WriteString(HKEY_CLASSES_ROOT, key + "\\ProxyStubClsid", "", proxy));
                        check(
                            WriteString(HKEY_CLASSES_ROOT, key + "\\ProxyStubClsid32", "", proxy));
                        check(WriteString(HKEY_CLASSES_ROOT, key + "\\TypeLib", "", libid));
                        // Unregister compares this text with its own VersionText result, so both
                        // have to be formatted alike.
                        check(WriteString(HKEY_CLASSES_ROOT, key + "\\TypeLib", "Version",
                                          VersionText(lib.wMajorVerNum, lib.wMinorVerNum)));
                    } catch (HRESULT) {
                        // The outer handler cannot see info, so its reference is dropped here
                        // before the exception travels on.
                        info->Release();
                        throw;
                    }
                }
            }
            info->Release();
        }
    } catch (HRESULT hr) {
        return hr;
    }
    return S_OK;
}

// Removes the interfaces tied to this version, then the version's key, then the library's key if
// nothing remains below it. A failed removal ends the work early, and UnRegisterTypeLib wraps the
// call in AllOrNothing.
HRESULT Unregister(REFGUID libID, WORD major, WORD minor) {
    std::string libid = GuidText(libID);
    std::string version = VersionText(major, minor);
    std::string top = "TypeLib\\" + libid;
    if (!KeyExists(HKEY_CLASSES_ROOT, top + "\\" + version))
        return TYPE_E_REGISTRYACCESS;
    // The interfaces that name this library and version.
    std::vector<std::string> interfaces;
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "Interface", 0, KEY_READ, key.out()) == ERROR_SUCCESS) {
        // Matches are gathered first and removed after the loop, since deleting keys during an
        // enumeration by index would shift the rest and skip some.
        for (DWORD i = 0;; ++i) {
            char name[REG_MAX_KEY_NAME_LENGTH + 1];
            DWORD size = sizeof name;
            if (RegEnumKeyExA(key.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            std::string owner, ownerVersion;
            std::string path = std::string("Interface\\") + name + "\\TypeLib";
            // The interface must name this library, in upper or lower case. One without a Version
            // value counts as belonging to the version being removed; one that names another
            // version is kept.
            if (ReadRegistryString(HKEY_CLASSES_ROOT, path, "", &owner) &&
                EqualNoCase(Wide(owner), Wide(libid)) &&
                (!ReadRegistryString(HKEY_CLASSES_ROOT, path, "Version", &ownerVersion) ||
                 ownerVersion == version))
                interfaces.push_back(std::string("Interface\\") + name);
        }
    }
    for (const std::string& path : interfaces)
        if (RemoveTree(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS)
            return TYPE_E_REGISTRYACCESS;
    if (RemoveTree(HKEY_CLASSES_ROOT, top + "\\" + version) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    // Other registered versions live under the same key, so it goes only when no subkey is left.
    // Failing to remove it does not change the result.
    if (!KeyHasSubkeys(HKEY_CLASSES_ROOT, top))
        RemoveTree(HKEY_CLASSES_ROOT, top);
    return S_OK;
}

} // namespace
} // namespace platform::com

PLATFORM_API HRESULT LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib) {
    return platform::ComEntry([&]() -> HRESULT {
        HRESULT hr = platform::com::Load(szFile, pptlib);
        // Registration happens for REGKIND_REGISTER alone; other values just load the library.
        // szFile is registered as given, including any resource suffix.
        if (SUCCEEDED(hr) && regkind == REGKIND_REGISTER) {
            hr = RegisterTypeLib(*pptlib, szFile, nullptr);
            // The caller gets no library when registration fails, so the loaded one is released
            // and the pointer cleared.
            if (FAILED(hr)) {
                (*pptlib)->Release();
                *pptlib = nullptr;
            }
        }
        return hr;
    });
}

PLATFORM_API HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
    return platform::ComEntry([&]() -> HRESULT { return platform::com::Load(szFile, pptlib); });
}

// On success the caller owns the returned BSTR and frees it. The path may belong to a higher minor
// version than wMin, as FindVersion chooses it.
PLATFORM_API HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid,
                                           BSTR* lpbstrPathName) {
    return platform::ComEntry([&]() -> HRESULT {
        if (!lpbstrPathName)
            return E_INVALIDARG;
        *lpbstrPathName = nullptr;
        std::string path;
        if (!platform::com::RegisteredPath(guid, wMaj, wMin, lcid, &path))
            return TYPE_E_LIBNOTREGISTERED;
        *lpbstrPathName = platform::com::NewBstr(platform::com::Wide(path));
        return *lpbstrPathName ? S_OK : E_OUTOFMEMORY;
    });
}

PLATFORM_API HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                                    ITypeLib** pptlib) {
    return platform::ComEntry([&]() -> HRESULT {
        if (!pptlib)
            return E_INVALIDARG;
        *pptlib = nullptr;
        std::string path;
        if (!platform::com::RegisteredPath(rguid, wVerMajor, wVerMinor, lcid, &path))
            return TYPE_E_LIBNOTREGISTERED;
        // The registry's narrow path is widened because Load takes COM text; Load narrows it again
        // and splits off a resource suffix.
        std::u16string wide = platform::com::Wide(path);
        return platform::com::Load(wide.c_str(), pptlib);
    });
}

// szHelpDir may be null, in which case Register derives the directory from szFullPath.
PLATFORM_API HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
    return platform::ComEntry([&]() -> HRESULT {
        if (!ptlib || !szFullPath)
            return E_INVALIDARG;
        return platform::com::AllOrNothing(
            [&] { return platform::com::Register(ptlib, szFullPath, szHelpDir); });
    });
}

// The language and system arguments are unnamed and take no part: removal is by library and
// version.
PLATFORM_API HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID,
                                       SYSKIND) {
    return platform::ComEntry([&]() -> HRESULT {
        return platform::com::AllOrNothing(
            [&] { return platform::com::Unregister(libID, wVerMajor, wVerMinor); });
    });
}
