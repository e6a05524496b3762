/*
 * Converts text between the CP_ACP code page and UTF-16 in two system calls, one for the length
 * and one to fill a buffer of that size; a length of zero gives an empty string. The views borrow
 * their characters, so the text behind them must outlive them.
 */
#include "com/text.h"

#include <platform/kernel.h>

namespace platform::com {

std::u16string Wide(std::string_view text) {
    if (text.empty())
        return {};
    int count = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::u16string wide(size_t(count > 0 ? count : 0), u'\0');
    if (count > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), count);
    return wide;
}

std::string Narrow(std::u16string_view text) {
    if (text.empty())
        return {};
    int count =
        WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(count > 0 ? count : 0), '\0');
    if (count > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), narrow.data(), count, nullptr,
                            nullptr);
    return narrow;
}

std::u16string_view View(const OLECHAR* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// The bool merely selects this overload. SysStringLen includes nulls inside the text, where the
// other overload stops at the first.
std::u16string_view View(BSTR text, bool) {
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

BSTR NewBstr(std::u16string_view text) {
    return SysAllocStringLen(text.data(), UINT(text.size()));
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    // Folds ASCII letters alone, which is enough for the GUID text that Unregister compares.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace platform::com
