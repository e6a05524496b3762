// Dialog templates as modules carry them: text in a small subset of the
// resource-script dialog syntax (see docs/ui.md):
//
//   DIALOG x, y, cx, cy
//   STYLE 0x90C808C0            (numbers may be joined with |)
//   EXSTYLE 0                   (optional)
//   CAPTION "Title"
//   FONT 9, "MS Sans Serif"
//   BEGIN
//       CONTROL "text", id, "CLASS", style, x, y, cx, cy [, exstyle]
//   END
//
// Keywords ignore letter case; numbers are decimal or 0x hexadecimal; strings
// take "" or \" for a quote; // and /* */ are comments.
#pragma once

#include <platform/root.h>
#include <platform/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::user {

struct DialogControl {
    std::string text;
    int id = -1; // -1: no id
    std::string className;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
    int x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0x80880000u; // without STYLE: WS_POPUP | WS_BORDER | WS_SYSMENU
    DWORD exStyle = 0;
    std::string caption;
    bool hasFont = false;
    int fontSize = 0;
    std::string fontFace;
    std::vector<DialogControl> controls;
};

// Parses a template; on failure returns false with a reason naming the line.
PLATFORM_CXX_API bool ParseDialogTemplate(std::string_view text, DialogTemplate& dialog,
                                          std::string& error);

} // namespace platform::user
