// Which backend shows the UI: ui.backend of the root's configuration, or,
// without it, the terminal when standard input and output are terminals, the
// desktop when there is a display, and headless otherwise.
#include "user/backend.h"

#include <platform/config.h>
#include <platform/kernel.h>

#include <unistd.h>

#include <cstdio>

namespace platform::user {

Backend* ChosenBackend(std::string& why) {
    std::string name = config::Text("ui.backend", "");
    if (name.empty()) {
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
            return &TerminalBackend();
        const char* display = getenv("DISPLAY");
        const char* wayland = getenv("WAYLAND_DISPLAY");
        if ((display && *display) || (wayland && *wayland)) {
            std::string unused;
            if (Backend* desktop = DesktopBackend(unused))
                return desktop;
            std::string message =
                "ui.backend: the desktop is not available (" + unused + "); using headless\n";
            OutputDebugStringA(message.c_str());
        }
        return &HeadlessBackend();
    }
    if (name == "scripted")
        return &ScriptedBackend();
    if (name == "terminal")
        return &TerminalBackend();
    if (name == "desktop")
        return DesktopBackend(why);
    if (name != "headless") {
        std::string message = "ui.backend: no backend \"" + name + "\"; using headless\n";
        OutputDebugStringA(message.c_str());
    }
    return &HeadlessBackend();
}

void ReportNotShown(const std::string& what, const std::string& why) {
    std::string line = "ui.backend = desktop: " + what + " is not shown: " + why + "\n";
    OutputDebugStringA(line.c_str());
    fputs(line.c_str(), stderr);
}

} // namespace platform::user
