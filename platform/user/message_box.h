// A message box as the UI backends see it.
#pragma once

#include <platform/winuser.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::user {

struct MessageBoxRequest {
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    UINT type = MB_OK;
    std::vector<int> buttons; // IDOK, IDCANCEL, ... in the order shown
    int defaultButton = IDOK;
};

// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", "TryAgain", "Continue".
const char* ButtonName(int id);
// The button a name or number stands for, ignoring letter case; 0 for none.
int ButtonNamed(std::string_view name);
// "none", "error", "question", "warning" or "information".
const char* IconName(UINT type);

} // namespace platform::user
