// Texts for the hosts of the automation objects: COM strings as UTF-8 and
// back and the error information of the last failure.
#pragma once

#include <platform/win32.h>

#include <string>

// A COM string as UTF-8 (empty for null).
std::string Utf8(const OLECHAR* text);

// UTF-8 as a COM string's characters.
std::u16string Wide(const std::string& text);

// The description the object left for its last failure, "" if none.
std::string ErrorText();

// A BSTR made from UTF-8 for one call, freed afterwards.
class ComString {
public:
    explicit ComString(const std::string& text) : text_(SysAllocString(Wide(text).c_str())) {}
    ~ComString() { SysFreeString(text_); }
    ComString(const ComString&) = delete;
    ComString& operator=(const ComString&) = delete;
    operator BSTR() const { return text_; }

private:
    BSTR text_;
};
