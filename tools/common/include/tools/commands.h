// A program of several commands ("cardtool add ...", "regtool get ..."): the
// first argument names the command, the arguments after it are the command's
// own command line (each command reads them with a CommandLine of its own).
#pragma once

#include "tools/command_line.h"

#include <functional>
#include <string>
#include <vector>

namespace tools {

struct Command {
    std::string name;
    std::function<int(const std::vector<std::string>& args)> run;
};

// Runs the command that argv[1] names and returns its exit code. `general`
// is the program's own command line: its help answers -h, --help and
// "help", and its usage follows a missing or unknown command.
int RunCommand(CommandLine& general, const std::vector<Command>& commands, int argc,
               const char* const* argv);

} // namespace tools
