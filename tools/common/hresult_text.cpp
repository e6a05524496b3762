#include <tools/hresult_text.h>

#include <cstdio>

namespace tools {

std::string HresultText(HRESULT hr) {
    struct Known {
        HRESULT code;
        const char* words;
    };
    static const Known kKnown[] = {
        {E_FAIL, "unspecified failure"},
        {E_OUTOFMEMORY, "out of memory"},
        {E_INVALIDARG, "invalid argument"},
        {E_ACCESSDENIED, "access denied"},
        {E_NOTIMPL, "not implemented"},
        {E_NOINTERFACE, "no such interface"},
        {DISP_E_EXCEPTION, "a registry script or member failed; see its description"},
        {TYPE_E_CANTLOADLIBRARY, "the type library cannot be loaded"},
        {TYPE_E_INVDATAREAD, "the type library is malformed"},
        {TYPE_E_REGISTRYACCESS, "the type library registration cannot be changed"},
        {TYPE_E_LIBNOTREGISTERED, "the type library is not registered"},
        {REGDB_E_CLASSNOTREG, "class not registered"},
        {SELFREG_E_CLASS, "the classes could not be registered"},
        {SELFREG_E_TYPELIB, "the type library could not be registered"},
        {HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND), "a registry script is missing"},
        {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "system error 126: the module was not found"},
    };
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", unsigned(hr));
    for (const Known& known : kKnown)
        if (known.code == hr)
            return std::string(number) + " (" + known.words + ")";
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
        return std::string(number) + " (system error " + std::to_string(HRESULT_CODE(hr)) + ")";
    return number;
}

} // namespace tools
