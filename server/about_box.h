// The streaming objects' About box: dialog 203 of the server's module.
#pragma once

namespace tolvane {

inline constexpr int kAboutDialog = 203;

// Shows it modally, owned by the thread's active window, until it is closed.
void ShowAboutBox();

} // namespace tolvane
