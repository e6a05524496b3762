// The command line of every program in tools/: its options, its help text and
// its errors, read the same way everywhere. A thin layer over CLI11 that
// keeps the house style: "--name VALUE" or "--name=VALUE", help on standard
// output with exit code 0, a bad argument named with its value on standard
// error followed by the usage, exit code 2.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// Exit codes of every program in tools/.
inline constexpr int kOk = 0;     // done
inline constexpr int kFailed = 1; // a file, a device, the registry or an API call failed
inline constexpr int kUsage = 2;  // the command line is not understood

class CommandLine {
public:
    // `program` starts every message ("waveplay: ..."); each of `synopsis`
    // is one usage line after the program's name ("[OPTIONS] FILE.wav");
    // `description` follows them in the help.
    CommandLine(std::string program, std::vector<std::string> synopsis, std::string description);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Text after the options in the help: notes, examples.
    void Epilog(std::string text);

    // Each `spec` is the option's names and, for an option with a value, the
    // value's placeholder: "--device DEVICE", "-o, --output FILE". `help` may
    // run over several lines ("\n"); the help indents them. Options go under
    // the heading "Options" unless given another with Option::group; an
    // option in group "" is hidden from the help but works.
    CLI::Option* Flag(const std::string& spec, bool* value, const std::string& help);
    CLI::Option* Text(const std::string& spec, std::string* value, const std::string& help);
    // A value that `accept` checks (and stores); refused, it is a usage error
    // "NAME takes TAKES, not "VALUE"" ("NAME needs TAKES" for an empty one).
    CLI::Option* Checked(const std::string& spec, std::function<bool(const std::string&)> accept,
                         const std::string& help, const std::string& takes);
    // Numbers through tools/numbers.h: a whole number in [low, high],
    // decimal or "0x" hexadecimal in [low, high], above 0 up to high.
    CLI::Option* Whole(const std::string& spec, unsigned long* value, unsigned long low,
                       unsigned long high, const std::string& help, const std::string& takes);
    CLI::Option* Number(const std::string& spec, unsigned long long* value, unsigned long long low,
                        unsigned long long high, const std::string& help, const std::string& takes);
    CLI::Option* Positive(const std::string& spec, double* value, double high,
                          const std::string& help, const std::string& takes);
    // Every argument that is not an option, in order (checked by the program:
    // the help's synopsis says what they are). Without it, an operand is a
    // usage error.
    CLI::Option* Operands(std::vector<std::string>* values);
    // Operands too, but from the first of them on every argument is one, even
    // one that starts with '-' (data such as "-1" or "-h"): the options go
    // before the operands. The first operand starts with '-' only after "--".
    void RestAreOperands(std::vector<std::string>* values);

    // Whether the option of this name ("--device") was on the command line.
    bool Given(const std::string& name) const;

    // Reads the command line. nullopt: go on. Otherwise the program returns
    // the value: kOk after printing the help for -h or --help, kUsage after
    // printing the error and where the help is.
    std::optional<int> Parse(int argc, const char* const* argv);
    std::optional<int> Parse(const std::vector<std::string>& args); // without the program name

    // "PROGRAM: why" and a line pointing at --help on standard error; kUsage.
    int Usage(const std::string& why) const;
    // "PROGRAM: why" on standard error; kFailed.
    int Fail(const std::string& why) const;
    // The whole help text.
    std::string Help() const;

    // The parser underneath, for what the helpers above do not cover.
    CLI::App& app() { return *app_; }

private:
    std::optional<int> Finish(std::vector<std::string> args);
    std::string Explain(const CLI::ParseError& error) const;

    std::string program_;
    std::vector<std::string> synopsis_;
    std::string description_;
    std::string epilog_;
    std::unique_ptr<CLI::App> app_;
    // The first value a check refused: reported once the parse is over, so
    // that --help anywhere still answers with the help.
    std::string refused_;
    std::vector<std::string>* rest_ = nullptr;
};

} // namespace tools
