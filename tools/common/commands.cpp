/*
 * Dispatches a program's first argument: "help" and anything starting with '-' go to the general
 * command line, and other words are matched exactly, case included, against the command names.
 */
#include "tools/commands.h"

#include <iostream>

namespace tools {

int RunCommand(CommandLine& general, const std::vector<Command>& commands, int argc,
               const char* const* argv) {
    // The min keeps the range valid when argc is 0, since argv + 1 would then lie past its end.
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    if (args.empty())
        return general.Usage("no command given");
    if (args[0] == "help") {
        std::cout << general.Help();
        return kOk;
    }
    if (args[0].size() > 1 && args[0][0] == '-') {
        // --help, or an option the program does not know.
        if (std::optional<int> done = general.Parse(args))
            return *done;
        return general.Usage("no command given");
    }
    for (const Command& command : commands)
        if (command.name == args[0])
            return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
    return general.Usage("unknown command \"" + args[0] + "\"");
}

} // namespace tools
