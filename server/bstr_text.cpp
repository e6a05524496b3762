/*
 * Converts a text by measuring it first, then filling a string of that size.
 */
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

} // namespace tolvane
