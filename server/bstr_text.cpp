#include "bstr_text.h"

namespace tolvane {

BSTR ToBstr(const char* text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return SysAllocString(u"");
    // The measured length counts the terminator, SysAllocStringLen adds its own: "abc" measures 4
    // and allocates 3.
    BSTR result = SysAllocStringLen(nullptr, UINT(length - 1));
    if (result)
        MultiByteToWideChar(CP_ACP, 0, text, -1, result, length);
    return result;
}

std::string ToAnsi(BSTR text) {
    if (!text || SysStringLen(text) == 0)
        return "";
    int size =
        WideCharToMultiByte(CP_ACP, 0, text, int(SysStringLen(text)), nullptr, 0, nullptr, nullptr);
    std::string result(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, text, int(SysStringLen(text)), result.data(), size, nullptr,
                            nullptr);
    return result;
}

std::string TraceText(BSTR text) {
    return text ? '"' + ToAnsi(text) + '"' : "null";
}

} // namespace tolvane
