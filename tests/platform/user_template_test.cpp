// The dialog template parser: every field as written, and malformed templates
// refused with the line that is wrong.
#include <platform/dialog_template.h>
#include <platform/winuser.h>

#include <gtest/gtest.h>

namespace {

using platform::user::DialogTemplate;
using platform::user::ParseDialogTemplate;

TEST(DialogTemplate, KeepsEveryFieldAsWritten) {
    const char* text = R"(// comment
DIALOG 0, -4, 242, 0x66
STYLE WS_NOT_A_NAME_BUT_A_COMMENT_FOLLOWS /* no */
)";
    DialogTemplate dialog;
    std::string error;
    // Styles have to be written as numbers. The same dialog and error objects go into the next
    // parse, so the values checked below must hold whatever this refused one left in them.
    EXPECT_FALSE(ParseDialogTemplate(text, dialog, error)) << "style names are not offered";

    // The raw string needs the delimiter T because "(Playback)" contains a parenthesis followed by
    // a quote, which would end a plain raw string. The text mixes the accepted spellings: decimal
    // and hexadecimal numbers, an L suffix, quoted and bare class names, and a control with or
    // without the extended style at its end.
    text = R"T(dialog 0, -4, 242, 0x66   // keywords ignore case
STYLE 0x90C80000 | 0x8C0L
EXSTYLE 0x8
CAPTION "Say ""hi"" \\ \"there\"\n"
FONT 9, "MS Sans Serif"
BEGIN
    CONTROL "", 1000, "COMBOBOX", 0x50210003, 8, 17, 182, 50
    control "(Playback)", -1, STATIC, 0x50020000, 193, 19, 39, 9, 0x4
    /* a comment
       over lines */
    CONTROL "OK", 65535, "Button", 1342242817, 153, 79, 47, 14
END
)T";
    ASSERT_TRUE(ParseDialogTemplate(text, dialog, error)) << error;
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, -4);
    EXPECT_EQ(dialog.cx, 242);
    EXPECT_EQ(dialog.cy, 0x66);
    // The parts joined by | are combined: 0x90C80000 | 0x8C0 gives 0x90C808C0.
    EXPECT_EQ(dialog.style, 0x90C808C0u);
    EXPECT_EQ(dialog.exStyle, 0x8u);
    // A quote may be written doubled or with a backslash, and both forms end up as one quote
    // character. The \n in the template becomes a real line break.
    EXPECT_EQ(dialog.caption, "Say \"hi\" \\ \"there\"\n");
    EXPECT_TRUE(dialog.hasFont);
    EXPECT_EQ(dialog.fontSize, 9);
    EXPECT_EQ(dialog.fontFace, "MS Sans Serif");
    ASSERT_EQ(dialog.controls.size(), 3u);
    const auto& label = dialog.controls[1];
    EXPECT_EQ(label.text, "(Playback)");
    EXPECT_EQ(label.id, -1);
    EXPECT_EQ(label.className, "STATIC");
    EXPECT_EQ(label.style, 0x50020000u);
    EXPECT_EQ(label.exStyle, 0x4u);
    EXPECT_EQ(label.x, 193);
    EXPECT_EQ(label.y, 19);
    EXPECT_EQ(label.cx, 39);
    EXPECT_EQ(label.cy, 9);
    // 65535 must not turn into -1, the id of the label above, so ids need more than 16 signed
    // bits.
    EXPECT_EQ(dialog.controls[2].id, 65535);
    EXPECT_EQ(dialog.controls[2].style, 0x50010001u) << "decimal";
}

TEST(DialogTemplate, DefaultsWithoutOptionalStatements) {
    DialogTemplate dialog;
    std::string error;
    ASSERT_TRUE(ParseDialogTemplate("DIALOG 1, 2, 3, 4\nBEGIN\nEND", dialog, error)) << error;
    // A template without a STYLE statement gets this style instead of zero.
    EXPECT_EQ(dialog.style, WS_POPUP | WS_BORDER | WS_SYSMENU);
    EXPECT_FALSE(dialog.hasFont);
    EXPECT_TRUE(dialog.caption.empty());
    EXPECT_TRUE(dialog.controls.empty());
}

TEST(DialogTemplate, MalformedTemplatesNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "line 1: the template must begin with DIALOG"},
        {"DIALOGEX 0, 0, 1, 1\nBEGIN\nEND", "line 1: the template must begin with DIALOG"},
        {"DIALOG 0, 0, 1\nBEGIN\nEND", "line 2: expected ','"},
        {"DIALOG 0, 0, 1, 40000\nBEGIN\nEND", "line 1: number out of range"},
        {"DIALOG 0, 0, 1, 1\nSTYLE 0x100000000\nBEGIN\nEND", "line 2: number out of range"},
        {"DIALOG 0, 0, 1, 1\nSTYLE -1\nBEGIN\nEND", "line 2: expected a style number"},
        {"DIALOG 0, 0, 1, 1\nCAPTION \"open\nBEGIN\nEND", "line 2: unterminated string"},
        {"DIALOG 0, 0, 1, 1\nCAPTION \"a\\q\"\nBEGIN\nEND", "line 2: unknown escape \\q"},
        {"DIALOG 0, 0, 1, 1\nMENU 3\nBEGIN\nEND", "line 2: expected STYLE, EXSTYLE, CAPTION"},
        {"DIALOG 0, 0, 1, 1\nFONT 0, \"x\"\nBEGIN\nEND", "line 2: number out of range"},
        {"DIALOG 0, 0, 1, 1\nBEGIN\n", "line 3: expected CONTROL or END"},
        {"DIALOG 0, 0, 1, 1\nBEGIN\nLTEXT \"a\", 1, 0, 0, 1, 1\nEND", "line 3: expected CONTROL"},
        {"DIALOG 0, 0, 1, 1\nBEGIN\nCONTROL \"a\", -2, \"STATIC\", 0, 0, 0, 1, 1\nEND",
         "line 3: number out of range"},
        {"DIALOG 0, 0, 1, 1\nBEGIN\nCONTROL \"a\", 1, \"\", 0, 0, 0, 1, 1\nEND",
         "line 3: empty class name"},
        {"DIALOG 0, 0, 1, 1\nBEGIN\nCONTROL \"a\", 1, \"S\", 0, 0, 0, 1\nEND",
         "line 4: expected ','"},
        {"DIALOG 0, 0, 1, 1\nBEGIN\nEND\nEND", "line 4: text after END"},
        {"DIALOG 0, 0, 1, 1\nBEGIN\nEND /* open", "line 3: unterminated comment"},
        {"DIALOG 0x, 0, 1, 1\nBEGIN\nEND", "line 1: malformed number"},
        {"DIALOG 12ab, 0, 1, 1\nBEGIN\nEND", "line 1: malformed number"},
        {"DIALOG 0, 0, 1, 1 @\nBEGIN\nEND", "line 1: unexpected character '@'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new dialog and error for each case keep one case's message from satisfying the next.
        DialogTemplate dialog;
        std::string error;
        EXPECT_FALSE(ParseDialogTemplate(c.text, dialog, error));
        // Only the start is compared, so a row may give just the first part of a longer message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    DialogTemplate dialog;
    std::string error;
    // The explicit length of 18 covers the 17 visible characters and the zero byte. Without it the
    // string would end before the zero and the parser would never see it. This error names no
    // line, unlike those in the table.
    EXPECT_FALSE(ParseDialogTemplate(std::string("DIALOG 0, 0, 1, 1\0", 18), dialog, error));
    EXPECT_EQ(error, "template contains a zero byte");
}

} // namespace
