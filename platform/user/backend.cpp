// Which backend shows the UI: ui.backend of the root's configuration, or,
// without it, the terminal when standard input and output are terminals and
// headless otherwise.
#include "user/backend.h"

#include <platform/config.h>
#include <platform/kernel.h>

#include <unistd.h>

namespace platform::user {

Backend& ChosenBackend() {
    std::string name = config::Text("ui.backend", "");
    if (name.empty())
        return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? TerminalBackend()
                                                             : HeadlessBackend();
    if (name == "scripted")
        return ScriptedBackend();
    if (name == "terminal")
        return TerminalBackend();
    if (name != "headless") {
        std::string message = "ui.backend: no backend \"" + name + "\"; using headless\n";
        OutputDebugStringA(message.c_str());
    }
    return HeadlessBackend();
}

} // namespace platform::user
