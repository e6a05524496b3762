// regserver: registers an in-process server (its DllRegisterServer) or
// unregisters it (DllUnregisterServer), and says what happened.
#include <tools/hresult_text.h>

#include <platform/root.h>
#include <platform/win32.h>
#include <tools/command_line.h>

#include <cstdio>
#include <string>

namespace {

// The description of the thread's error information, if a failure left one.
std::string ErrorDescription() {
    // The COM error object belongs to the calling thread, and GetErrorInfo hands it over with a
    // reference to release here. It is also cleared from the thread, so a second call would find
    // nothing.
    IErrorInfo* info = nullptr;
    // Having no error object is reported as S_FALSE, which FAILED would let through with info
    // still null, hence the comparison with S_OK.
    if (GetErrorInfo(0, &info) != S_OK)
        return {};
    BSTR description = nullptr;
    info->GetDescription(&description);
    info->Release();
    std::string text;
    for (UINT i = 0; i < SysStringLen(description); ++i)
        text += description[i] < 0x80 ? char(description[i]) : '?';
    SysFreeString(description);
    return text;
}

// Whether the type library that the module at path carries is registered
// (true when it has none, so that nothing is claimed on a guess).
bool TypeLibraryRegistered(const char* path) {
    std::u16string wide;
    for (const char* c = path; *c; ++c)
        wide += char16_t(static_cast<unsigned char>(*c));
    ITypeLib* library = nullptr;
    if (FAILED(LoadTypeLib(wide.c_str(), &library)))
        return true;
    TLIBATTR* attributes = nullptr;
    bool registered = true;
    if (SUCCEEDED(library->GetLibAttr(&attributes))) {
        OLECHAR text[40] = {};
        StringFromGUID2(attributes->guid, text, 40);
        std::string key = "TypeLib\\";
        for (const OLECHAR* c = text; *c; ++c)
            key += char(*c);
        char version[16];
        std::snprintf(version, sizeof version, "\\%x.%x", unsigned(attributes->wMajorVerNum),
                      unsigned(attributes->wMinorVerNum)); // as the library is registered
        key += version;
        HKEY found = nullptr;
        registered = RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &found) !=
                     ERROR_FILE_NOT_FOUND;
        if (found)
            RegCloseKey(found);
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    return registered;
}

} // namespace

int main(int argc, char** argv) {
    tools::CommandLine cli(
        "regserver", {"[--unregister] MODULE"},
        "Registers the in-process server MODULE (a path, or a module name found\n"
        "in the system directory) by calling its DllRegisterServer, or with\n"
        "--unregister takes it out again by calling its DllUnregisterServer.\n"
        "Registering Tolvane.dll also lists the driver Morlenk.DLL among the\n"
        "wave drivers. Exit status 0 on success, 1 on failure, 2 for bad usage.");
    bool unregister = false;
    cli.Flag("-u, --unregister", &unregister, "unregister instead of registering");
    std::vector<std::string> modules;
    cli.Operands(&modules);
    if (std::optional<int> done = cli.Parse(argc, argv))
        return *done;
    if (modules.size() != 1)
        return cli.Usage(modules.empty() ? "which module?" : "one module at a time");
    const char* module = modules[0].c_str();
    const char* doing = unregister ? "unregister" : "register";
    HMODULE library = LoadLibraryA(module);
    if (!library) {
        DWORD code = GetLastError();
        std::string where = std::string(module).find('/') == std::string::npos
                                ? " in " + platform::ModuleDirectory()
                                : "";
        return cli.Fail(std::string("cannot load ") + module +
                        (code == ERROR_MOD_NOT_FOUND ? ": no such module" + where
                                                     : ": it is not a module that loads here") +
                        " (system error " + std::to_string(code) + ")");
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto call = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(library, entry));
    if (!call) {
        FreeLibrary(library);
        return cli.Fail(std::string(module) + " has no " + entry + ", so it cannot " + doing +
                        " itself");
    }
    char path[MAX_PATH * 4] = "";
    GetModuleFileNameA(library, path, sizeof path);
    HRESULT hr = call();
    if (unregister && hr == TYPE_E_REGISTRYACCESS && !TypeLibraryRegistered(path)) {
        FreeLibrary(library);
        return cli.Fail(std::string(path) + " is not registered in the platform root " +
                        platform::TheRoot().path + ", so there is nothing to unregister");
    }
    if (FAILED(hr)) {
        std::string why = ErrorDescription();
        FreeLibrary(library);
        return cli.Fail(std::string(entry) + " of " + path + " failed: " + tools::HresultText(hr) +
                        (why.empty() ? "" : ": ") + why);
    }
    std::printf("%s %s.\n", unregister ? "Unregistered" : "Registered", path);
    FreeLibrary(library);
    return tools::kOk;
}
