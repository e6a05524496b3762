/*
 * Converts COM strings to and from UTF-8, measuring first and then filling, and reads the thread's
 * last COM error through the same conversion.
 */
#include <vcapture/host_strings.h>

#include <cstring>

std::string Utf8(const OLECHAR* text) {
    if (!text)
        return "";
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The length counts the terminator, so "ab" gives 3; a failed call still leaves one character
    // to trim.
    std::string narrow(size_t(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(strlen(narrow.c_str()));
    return narrow;
}

std::u16string Wide(const std::string& text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::u16string wide(size_t(length > 0 ? length : 1), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string ErrorText() {
    IErrorInfo* info = nullptr;
    // GetErrorInfo clears the error as it hands it over, so a second call finds none.
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return "";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string description = Utf8(text);
    SysFreeString(text);
    info->Release();
    return description;
}
