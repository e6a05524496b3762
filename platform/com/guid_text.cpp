/*
 * Converts GUIDs between their binary fields and the braced text form. ParseGuid checks the length
 * and the fixed punctuation first, which lets ReadHex index the digit groups without bounds checks
 * of its own. GuidText writes the same layout back.
 */
#include "com/guid_text.h"

#include <cstdio>

namespace platform::com {
namespace {

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The digits text[at, at + count) as a number; false when one is not a digit.
bool ReadHex(std::u16string_view text, size_t at, size_t count, uint64_t* value) {
    *value = 0;
    for (size_t i = at; i < at + count; ++i) {
        int digit = HexDigit(text[i]);
        if (digit < 0)
            return false;
        *value = *value << 4 | uint64_t(digit);
    }
    return true;
}

} // namespace

bool ParseGuid(std::u16string_view text, GUID* guid) {
    if (text.size() != kGuidTextLength || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' ||
        text[14] != u'-' || text[19] != u'-' || text[24] != u'-')
        return false;
    uint64_t data1, data2, data3, clock, node;
    // The GUID is filled in only after every group has been read, so a refused text leaves *guid
    // untouched.
    if (!ReadHex(text, 1, 8, &data1) || !ReadHex(text, 10, 4, &data2) ||
        !ReadHex(text, 15, 4, &data3) || !ReadHex(text, 20, 4, &clock) ||
        !ReadHex(text, 25, 12, &node))
        return false;
    guid->Data1 = DWORD(data1);
    guid->Data2 = WORD(data2);
    guid->Data3 = WORD(data3);
    guid->Data4[0] = BYTE(clock >> 8);
    guid->Data4[1] = BYTE(clock);
    // Highest byte first: for the digits 00A0C9223196, i = 0 shifts by 40 and gives 00, i = 1
    // shifts by 32 and gives A0, i = 5 shifts by 0 and gives 96.
    for (int i = 0; i < 6; ++i)
        guid->Data4[2 + i] = BYTE(node >> (40 - 8 * i));
    return true;
}

std::string GuidText(REFGUID guid) {
    char text[kGuidTextLength + 1];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(guid.Data1), unsigned(guid.Data2), unsigned(guid.Data3), guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

} // namespace platform::com
