// regserver: registers an in-process server (its DllRegisterServer) or
// unregisters it (DllUnregisterServer), and says what happened.
#include "hresult_text.h"

#include <platform/win32.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Usage(FILE* out) {
    std::fprintf(out, "usage: regserver [--unregister] MODULE\n"
                      "Registers the in-process server MODULE (a path, or a module name found\n"
                      "in the system directory) by calling its DllRegisterServer, or with\n"
                      "--unregister takes it out again by calling its DllUnregisterServer.\n"
                      "Registering Tolvane.dll also lists the driver Morlenk.DLL among the\n"
                      "wave drivers. Exit status 0 on success, 1 on failure, 2 for bad usage.\n"
                      "  --unregister, -u  unregister instead of registering\n"
                      "  --help, -h        this text\n");
}

// The description of the thread's error information, if a failure left one.
std::string ErrorDescription() {
    IErrorInfo* info = nullptr;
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
    bool unregister = false;
    const char* module = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            Usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--unregister") || !std::strcmp(argv[i], "-u")) {
            unregister = true;
        } else if (argv[i][0] == '-' || module) {
            std::fprintf(stderr, "regserver: unexpected argument '%s'\n", argv[i]);
            Usage(stderr);
            return 2;
        } else {
            module = argv[i];
        }
    }
    if (!module) {
        Usage(stderr);
        return 2;
    }
    const char* doing = unregister ? "unregister" : "register";
    HMODULE library = LoadLibraryA(module);
    if (!library) {
        std::fprintf(stderr, "regserver: cannot load %s (system error %u)\n", module,
                     GetLastError());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto call = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(library, entry));
    if (!call) {
        std::fprintf(stderr, "regserver: %s has no %s, so it cannot %s itself\n", module, entry,
                     doing);
        FreeLibrary(library);
        return 1;
    }
    char path[MAX_PATH * 4] = "";
    GetModuleFileNameA(library, path, sizeof path);
    HRESULT hr = call();
    if (FAILED(hr)) {
        std::string why = ErrorDescription();
        std::fprintf(stderr, "regserver: %s of %s failed: %s%s%s\n", entry, path,
                     HresultText(hr).c_str(), why.empty() ? "" : ": ", why.c_str());
        FreeLibrary(library);
        return 1;
    }
    std::printf("%s %s.\n", unregister ? "Unregistered" : "Registered", path);
    FreeLibrary(library);
    return 0;
}
