// regserver: registers an in-process server (its DllRegisterServer) or
// unregisters it (DllUnregisterServer), and says what happened.
#include <tools/hresult_text.h>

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
    if (!library)
        return cli.Fail(std::string("cannot load ") + module + " (system error " +
                        std::to_string(GetLastError()) + ")");
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto call = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(library, entry));
    if (!call) {
        FreeLibrary(library);
        return cli.Fail(std::string(module) + " has no " + entry + ", so it cannot " + doing +
                        " itself");
    }
    char path[MAX_PATH * 4] = "";
    // MODULE may be a bare name, so the messages below report the path the loader resolved it to.
    GetModuleFileNameA(library, path, sizeof path);
    HRESULT hr = call();
    // FAILED tests for negative codes only, so S_FALSE from the entry point counts as success.
    if (FAILED(hr)) {
        // Fetched before FreeLibrary because the error object may be implemented by the library
        // itself, and using or releasing it after unloading would run unmapped code.
        std::string why = ErrorDescription();
        FreeLibrary(library);
        return cli.Fail(std::string(entry) + " of " + path + " failed: " + tools::HresultText(hr) +
                        (why.empty() ? "" : ": ") + why);
    }
    std::printf("%s %s.\n", unregister ? "Unregistered" : "Registered", path);
    FreeLibrary(library);
    return tools::kOk;
}
