// The demo's steps. Each prints what it does and returns whether it worked.
#pragma once

#include <string>

namespace demo {

// Writes values of several types into the registry and reads them back.
bool ShowRegistry();

// Passes a signal to a second process and back through named events.
// program is this program's path, started again with --child.
bool ShowEventBetweenProcesses(const std::string& program);

// The second process's side of ShowEventBetweenProcesses.
int RunChild();

} // namespace demo
