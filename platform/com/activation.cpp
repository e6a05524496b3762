/*
 * Makes objects from a class identifier. CreateInstance checks the apartment and the context
 * flags, tries the built-in classes, and otherwise gets a class factory through GetClassObject.
 * That function finds the server's path in the registry, has LoadServer load the library or reuse
 * it, and asks the library for the class object. Loaded libraries stay in one locked list until
 * FreeUnusedServers finds that they agree to go.
 */
#include "com/activation.h"

#include "com/apartment.h"
#include "com/builtin_classes.h"
#include "com/guid_text.h"
#include "com/registry_text.h"

#include <platform/kernel.h>
#include <platform/trace.h>

#include <mutex>
#include <string>
#include <vector>

namespace platform::com {
namespace {

constexpr DWORD kServerKinds = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                               CLSCTX_INPROC_SERVER16 | CLSCTX_REMOTE_SERVER |
                               CLSCTX_INPROC_HANDLER16;
// Flags that may accompany a server kind but do not stand for one: given alone they fail
// CheckContext, as does a bit found in neither set.
constexpr DWORD kModifiers = CLSCTX_NO_CODE_DOWNLOAD | CLSCTX_NO_CUSTOM_MARSHAL |
                             CLSCTX_ENABLE_CODE_DOWNLOAD | CLSCTX_NO_FAILURE_LOG |
                             CLSCTX_DISABLE_AAA | CLSCTX_ENABLE_AAA | CLSCTX_FROM_DEFAULT_CONTEXT |
                             CLSCTX_ACTIVATE_32_BIT_SERVER | CLSCTX_ACTIVATE_64_BIT_SERVER;

// In-process servers loaded for their class objects, each once, until
// CoFreeUnusedLibraries finds it unused. A server may ask for class objects
// of others while it runs, so the lock may be taken again on one thread.
struct LoadedServer {
    // The key of the list, compared letter by letter, so two spellings of one file make two
    // entries.
    std::string path;
    HMODULE module = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    // Null when the library does not export it; FreeUnusedServers then keeps the library loaded.
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
};

std::recursive_mutex g_servers_mutex;
std::vector<LoadedServer> g_servers;

HRESULT CheckContext(DWORD context) {
    if (!(context & kServerKinds) || (context & ~(kServerKinds | kModifiers)))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT LoadServer(const std::string& path, LoadedServer* server) {
    // Held across the load as well as the search, so two threads asking for the same path cannot
    // both load and list it.
    std::lock_guard lock(g_servers_mutex);
    for (const LoadedServer& loaded : g_servers)
        if (loaded.path == path) {
            *server = loaded;
            return S_OK;
        }
    LoadedServer fresh;
    fresh.path = path;
    fresh.module = LoadLibraryA(path.c_str());
    if (!fresh.module) {
        OutputDebugStringA(("COM: cannot load the server " + path + "\n").c_str());
        return CO_E_DLLNOTFOUND;
    }
    fresh.getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(fresh.module, "DllGetClassObject"));
    fresh.canUnloadNow =
        reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(fresh.module, "DllCanUnloadNow"));
    // A library without this export cannot serve any class. Its module reference is given back and
    // nothing is listed, so a later request tries the load afresh.
    if (!fresh.getClassObject) {
        FreeLibrary(fresh.module);
        return CO_E_ERRORINDLL;
    }
    g_servers.push_back(fresh);
    *server = fresh;
    return S_OK;
}

} // namespace

HRESULT GetClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (HRESULT hr = CheckContext(context); FAILED(hr))
        return hr;
    // Only in-process servers exist on this platform.
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    // A missing entry and an empty path are both answered as a class that is not registered.
    std::string path;
    if (!ReadRegistryString(HKEY_CLASSES_ROOT, "CLSID\\" + GuidText(clsid) + "\\InprocServer32", "",
                            &path) ||
        path.empty())
        return REGDB_E_CLASSNOTREG;
    // A copy rather than a reference into g_servers, whose entries may move when the server's own
    // code causes another load.
    LoadedServer server;
    if (HRESULT hr = LoadServer(path, &server); FAILED(hr))
        return hr;
    HRESULT hr = server.getClassObject(clsid, iid, object);
    PLATFORM_TRACE(com, "class object %s from %s = %#x", GuidText(clsid).c_str(), path.c_str(),
                   unsigned(hr));
    // Keeps the promise of a null *object on failure even when the server wrote something there.
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // A thread that entered no apartment itself still passes while the process has a multithreaded
    // one.
    if (CurrentApartment() == Apartment::None)
        return CO_E_NOTINITIALIZED;
    if (HRESULT hr = CheckContext(context); FAILED(hr))
        return hr;
    if (const BuiltInClass* builtIn = FindBuiltInClass(clsid)) {
        // Built-in classes are in-process servers and nothing else.
        if (!(context & CLSCTX_INPROC_SERVER))
            return REGDB_E_CLASSNOTREG;
        return builtIn->create(outer, iid, object);
    }
    IClassFactory* factory = nullptr;
    HRESULT hr =
        GetClassObject(clsid, context, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    // The factory serves for this one object, so its reference is dropped at once, whether or not
    // the creation worked.
    hr = factory->CreateInstance(outer, iid, object);
    factory->Release();
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

void FreeUnusedServers() {
    std::lock_guard lock(g_servers_mutex);
    for (size_t i = 0; i < g_servers.size();) {
        LoadedServer& server = g_servers[i];
        // The index advances only when an entry stays, because erase moves the next entry into
        // position i. The trace and FreeLibrary come before erase since both read the entry
        // through the reference.
        if (server.canUnloadNow && server.canUnloadNow() == S_OK) {
            PLATFORM_TRACE(com, "unloading the unused server %s", server.path.c_str());
            FreeLibrary(server.module);
            g_servers.erase(g_servers.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

} // namespace platform::com
