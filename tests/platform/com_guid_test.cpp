// GUIDs as text, both ways.
#include <platform/com.h>

#include "support/results.h"

#include <gtest/gtest.h>

namespace {

// Checks the conversion between GUIDs and their braced text. One table feeds CLSIDFromString good
// and malformed text and compares both the code and the GUID it leaves behind. The other test
// checks what StringFromGUID2 writes and returns, and that it refuses a short buffer, then sends
// three GUIDs to text and back through both functions.
constexpr GUID kAudio = {
    0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// Zero, low and high bytes side by side make a lost leading zero or a swapped field visible: the
// last eight bytes read 0001-0203FCFDFEFF.
constexpr GUID kNoise = {0x9A3F01C2, 0x0000, 0xFFFF, {0, 1, 2, 3, 0xFC, 0xFD, 0xFE, 0xFF}};

struct ParseCase {
    const char* label;
    const char16_t* text;
    HRESULT expected;
    GUID guid; // the result, CLSID_NULL on failure
};

TEST(GuidText, ClsidFromStringTakesOnlyTheBracedForm) {
    const ParseCase cases[] = {
        {"upper case", u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}", S_OK, kAudio},
        {"lower case", u"{6994ad04-93ef-11d0-a3cc-00a0c9223196}", S_OK, kAudio},
        {"every byte position", u"{9a3f01c2-0000-FFFF-0001-0203FCFDFEFF}", S_OK, kNoise},
        {"no text", nullptr, S_OK, CLSID_NULL},
        {"no braces", u"6994AD04-93EF-11D0-A3CC-00A0C9223196", CO_E_CLASSSTRING, CLSID_NULL},
        {"a digit short", u"{6994AD04-93EF-11D0-A3CC-00A0C922319}", CO_E_CLASSSTRING, CLSID_NULL},
        {"a digit more", u"{6994AD04-93EF-11D0-A3CC-00A0C92231960}", CO_E_CLASSSTRING, CLSID_NULL},
        {"not a hex digit", u"{6994AD04-93EF-11D0-A3CC-00A0C922319G}", CO_E_CLASSSTRING,
         CLSID_NULL},
        {"dash moved", u"{6994AD0-493EF-11D0-A3CC-00A0C9223196}", CO_E_CLASSSTRING, CLSID_NULL},
        {"sign in a field", u"{+994AD04-93EF-11D0-A3CC-00A0C9223196}", CO_E_CLASSSTRING,
         CLSID_NULL},
        {"trailing space", u"{6994AD04-93EF-11D0-A3CC-00A0C9223196} ", CO_E_CLASSSTRING,
         CLSID_NULL},
        {"empty", u"", CO_E_CLASSSTRING, CLSID_NULL},
        {"a program name", u"Some.Program.1", CO_E_CLASSSTRING, CLSID_NULL},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Filled with noise first, so a row that expects CLSID_NULL passes only if the call clears
        // the result.
        CLSID parsed = kNoise;
        EXPECT_HR(CLSIDFromString(c.text, &parsed), c.expected);
        EXPECT_TRUE(IsEqualGUID(parsed, c.guid));
    }
    EXPECT_HR(CLSIDFromString(u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}", nullptr), E_INVALIDARG);
}

TEST(GuidText, StringFromGuid2WritesUpperCaseWhenItFits) {
    OLECHAR text[40];
    // The text has 32 digits, 4 dashes and 2 braces, 38 in all; the returned 39 counts the
    // terminator too.
    EXPECT_EQ(StringFromGUID2(kAudio, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}");
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, text, 40), 39);
    EXPECT_EQ(std::u16string(text), u"{00000000-0000-0000-C000-000000000046}");

    // A marker that a refused call must leave in place, since nothing may be written when the text
    // does not fit.
    text[0] = u'?';
    EXPECT_EQ(StringFromGUID2(kAudio, text, 38), 0) << "no room for the terminator";
    EXPECT_EQ(text[0], u'?');

    for (const GUID& guid : {kAudio, kNoise, GUID_NULL}) {
        CLSID back{};
        ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
        EXPECT_HR(CLSIDFromString(text, &back), S_OK);
        EXPECT_TRUE(IsEqualGUID(back, guid));
    }
}

} // namespace
