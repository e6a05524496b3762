// The root's configuration: <root>/platform.conf, lines of "key = value",
// '#' starting a comment. Read again whenever the file changes, so a test can
// pose as another system without starting a new process. Keys:
//   version.platform      nt | windows        (default nt)
//   version.major/minor   numbers             (default 6.1)
//   version.build         number              (default 7601)
//   version.sp_major/minor numbers            (default 1.0)
//   version.csd           service pack text   (default "Service Pack 1")
//   registry.hklm_readonly 0 | 1              (default 0)
//   debug.stderr          0 | 1               (default 0): copy debug output to stderr
//   system.directory      a folder            where modules named without a folder are
//                                             found (default: the system directory)
//   ui.backend            scripted | headless | terminal | desktop: what shows message
//                                             boxes and dialogs (default: terminal at a
//                                             terminal, else desktop with a display, else
//                                             headless)
#pragma once

#include <platform/root.h>

#include <string>
#include <string_view>

namespace platform::config {

PLATFORM_CXX_API std::string Text(std::string_view key, std::string_view fallback);
PLATFORM_CXX_API long Number(std::string_view key, long fallback);
PLATFORM_CXX_API bool Flag(std::string_view key, bool fallback);

// Writes or replaces one key in the root's configuration file.
PLATFORM_CXX_API bool Set(std::string_view key, std::string_view value);

} // namespace platform::config
