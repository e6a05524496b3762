#include "bstr_text.h"

namespace tolvane {

BSTR ToBstr(const char* text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return SysAllocString(u"");
    BSTR result = SysAllocStringLen(nullptr, UINT(length - 1));
    if (result)
        MultiByteToWideChar(CP_ACP, 0, text, -1, result, length);
    return result;
}

std::string TraceText(BSTR text) {
    if (!text)
        return "null";
    int length =
        WideCharToMultiByte(CP_ACP, 0, text, int(SysStringLen(text)), nullptr, 0, nullptr, nullptr);
    std::string quoted(size_t(length > 0 ? length : 0) + 2, '"');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, text, int(SysStringLen(text)), quoted.data() + 1, length,
                            nullptr, nullptr);
    return quoted;
}

} // namespace tolvane
