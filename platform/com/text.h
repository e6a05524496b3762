// Conversions between the registry's and modules' narrow text (the ANSI code
// page, UTF-8) and COM's UTF-16, and BSTR helpers for the runtime's own use.
#pragma once

#include <platform/oleauto.h>

#include <string>
#include <string_view>

namespace platform::com {

std::u16string Wide(std::string_view text);
std::string Narrow(std::u16string_view text);
// A null text is empty.
std::u16string_view View(const OLECHAR* text);
std::u16string_view View(BSTR text, bool isBstr);

// A new BSTR of the text; null when memory runs out.
BSTR NewBstr(std::u16string_view text);

bool EqualNoCase(std::u16string_view a, std::u16string_view b);

} // namespace platform::com
