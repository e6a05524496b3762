// regtool's commands. Each reads its own arguments (those after the
// command's name) and returns the program's exit code.
#pragma once

#include <tools/command_line.h>

#include <optional>
#include <string>
#include <vector>

namespace regtool {

// Reading: list KEY, get KEY NAME, export KEY [FILE].
int List(const std::vector<std::string>& args);
int Get(const std::vector<std::string>& args);
int Export(const std::vector<std::string>& args);

// Writing: set KEY NAME TYPE DATA..., delete KEY NAME, delete --tree KEY,
// import FILE.
int Set(const std::vector<std::string>& args);
int Delete(const std::vector<std::string>& args);
int Import(const std::vector<std::string>& args);

// A command's arguments: -h or --help first asks for its help, the options
// it added come next, and from the first operand on every argument is an
// operand, so that data may start with '-'. As CommandLine::Parse.
inline std::optional<int> ReadOperands(tools::CommandLine& cli,
                                       const std::vector<std::string>& args,
                                       std::vector<std::string>* operands) {
    cli.RestAreOperands(operands);
    return cli.Parse(args);
}

} // namespace regtool
