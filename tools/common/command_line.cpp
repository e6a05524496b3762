#include "tools/command_line.h"

#include "tools/numbers.h"

#include <algorithm>
#include <iostream>
#include <sstream>

namespace tools {
namespace {

// "-o, --output FILE" -> names "-o,--output", placeholder "FILE".
struct Spec {
    std::string names;
    std::string placeholder;
};

// Words starting with a dash are names, any other word is the placeholder. CLI11 wants the names
// joined by commas without spaces, so each word's own comma is dropped and a new one put between
// names. A spec such as "--mix" leaves the placeholder empty.
Spec ReadSpec(const std::string& spec) {
    Spec read;
    std::istringstream words(spec);
    for (std::string word; words >> word;) {
        if (word[0] != '-') {
            read.placeholder = word;
            continue;
        }
        if (word.back() == ',')
            word.pop_back();
        read.names += (read.names.empty() ? "" : ",") + word;
    }
    return read;
}

// What the help shows for an option: "-h, --help", "--device DEVICE".
std::string Shown(const CLI::Option& option) {
    std::string names;
    for (const std::string& name : option.get_snames())
        names += (names.empty() ? "-" : ", -") + name;
    for (const std::string& name : option.get_lnames())
        names += (names.empty() ? "--" : ", --") + name;
    // A flag has type size 0 and so is shown without a placeholder.
    if (option.get_type_size() != 0 && !option.get_type_name().empty())
        names += " " + option.get_type_name();
    return names;
}

// The name a CLI11 message starts with: "--device: 1 required ..." -> "--device".
std::string LeadingName(const std::string& message) {
    // Cuts at the first colon or space, whichever comes first; a message with neither is returned
    // whole.
    size_t end = message.find_first_of(": ");
    return message.substr(0, end);
}

} // namespace

CommandLine::CommandLine(std::string program, std::vector<std::string> synopsis,
                         std::string description)
    : program_(std::move(program)), synopsis_(std::move(synopsis)),
      description_(std::move(description)), app_(std::make_unique<CLI::App>()) {
    app_->name(program_);
    app_->set_help_flag("-h,--help", "this text");
    // As people expect of a command line: the last value given counts, and a
    // flag takes no "=VALUE".
    app_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // CLI11 copies these defaults into an option when it is added, so they have to be set before
    // any option is declared.
    app_->option_defaults()->disable_flag_override();
}

CommandLine::~CommandLine() = default;

void CommandLine::Epilog(std::string text) {
    epilog_ = std::move(text);
}

CLI::Option* CommandLine::Flag(const std::string& spec, bool* value, const std::string& help) {
    CLI::Option* option = app_->add_flag(ReadSpec(spec).names, *value, help);
    // A flag given twice is still one flag.
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return option;
}

CLI::Option* CommandLine::Text(const std::string& spec, std::string* value,
                               const std::string& help) {
    Spec read = ReadSpec(spec);
    return app_->add_option(read.names, *value, help)->type_name(read.placeholder);
}

CLI::Option* CommandLine::Checked(const std::string& spec,
                                  std::function<bool(const std::string&)> accept,
                                  const std::string& help, const std::string& takes) {
    Spec read = ReadSpec(spec);
    // Messages use the last name: "-o,--output" gives "--output". Without a comma rfind returns
    // npos, and npos + 1 wraps to 0, so the whole string is kept.
    std::string name = read.names.substr(read.names.rfind(',') + 1);
    return app_
        ->add_option_function<std::string>(
            read.names,
            [this, name, takes, accept = std::move(accept)](const std::string& text) {
                // The check comes first in the condition, so it runs even after an earlier
                // refusal; only the first refusal is worded, and later ones do not replace it.
                if (accept(text) || !refused_.empty())
                    return;
                refused_ = text.empty() ? name + " needs " + takes
                                        : name + " takes " + takes + ", not \"" + text + "\"";
            },
            help)
        ->type_name(read.placeholder);
}

CLI::Option* CommandLine::Whole(const std::string& spec, unsigned long* value, unsigned long low,
                                unsigned long high, const std::string& help,
                                const std::string& takes) {
    return Checked(
        spec,
        [=](const std::string& text) {
            // The target is written only when the number is in range, so a refused text leaves the
            // caller's default standing.
            std::optional<unsigned long> number = ParseWhole(text, low, high);
            if (number)
                *value = *number;
            return number.has_value();
        },
        help, takes);
}

CLI::Option* CommandLine::Number(const std::string& spec, unsigned long long* value,
                                 unsigned long long low, unsigned long long high,
                                 const std::string& help, const std::string& takes) {
    return Checked(
        spec,
        [=](const std::string& text) {
            std::optional<unsigned long long> number = ParseNumber(text, low, high);
            if (number)
                *value = *number;
            return number.has_value();
        },
        help, takes);
}

CLI::Option* CommandLine::Positive(const std::string& spec, double* value, double high,
                                   const std::string& help, const std::string& takes) {
    return Checked(
        spec,
        [=](const std::string& text) {
            std::optional<double> number = ParsePositive(text, high);
            if (number)
                *value = *number;
            return number.has_value();
        },
        help, takes);
}

CLI::Option* CommandLine::Operands(std::vector<std::string>* values) {
    // Hidden: the synopsis and the description say what the operands are.
    return app_->add_option("operands", *values)->group("");
}

void CommandLine::RestAreOperands(std::vector<std::string>* values) {
    // CLI11 stops reading options at the first operand and leaves every
    // argument from there on for the program.
    app_->prefix_command();
    // Also switches Finish to its other mode: a non-null pointer makes it look for the first
    // operand and collect what CLI11 left over.
    rest_ = values;
}

bool CommandLine::Given(const std::string& name) const {
    // Meaningful only after Parse. CLI11 throws for a name that was never declared, so callers
    // must ask for one they added.
    return app_->count(name) > 0;
}

std::optional<int> CommandLine::Parse(int argc, const char* const* argv) {
    // Skips the program's name. With argc 0 the minimum is 0 and the range is empty, instead of
    // starting past its end.
    return Finish(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}

std::optional<int> CommandLine::Parse(const std::vector<std::string>& args) {
    return Finish(args);
}

std::optional<int> CommandLine::Finish(std::vector<std::string> args) {
    // CLI11 reads "--name=" as "--name" and would take the next argument,
    // even an option, as its value: the value given is the empty one. Not in
    // what is surely data: after "--", or after the first operand when the
    // rest are operands.
    std::vector<std::string> reversed;
    bool options = true;
    for (const std::string& arg : args) {
        // Once false it stays false, so nothing after the first "--" or the first operand is
        // split. A lone "-" counts as an operand.
        options = options && arg != "--" && !(rest_ && (arg.size() < 2 || arg[0] != '-'));
        // The first equals sign must also be the last character: "--name=" becomes "--name" and an
        // empty value, while "--name=a=" stays whole because its value is "a=". The length test
        // leaves "--=" alone, as it has no name.
        if (options && arg.size() > 3 && arg.compare(0, 2, "--") == 0 &&
            arg.find('=') == arg.size() - 1) {
            reversed.push_back(arg.substr(0, arg.size() - 1));
            reversed.push_back("");
        } else {
            reversed.push_back(arg);
        }
    }
    // CLI11 takes them last first.
    std::reverse(reversed.begin(), reversed.end());
    // Drops a refusal left by an earlier Parse on the same object.
    refused_.clear();
    // The help request derives from ParseError, so its handler has to come first or asking for
    // help would end as a usage error.
    try {
        app_->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        std::cout << Help();
        return kOk;
    } catch (const CLI::ParseError& error) {
        // A refusal noted by a check names the option and the bad text, so it is preferred to
        // whatever CLI11 complained about as well.
        return Usage(refused_.empty() ? Explain(error) : refused_);
    }
    if (!refused_.empty())
        return Usage(refused_);
    if (rest_) {
        *rest_ = app_->remaining();
        // CLI11 stops at an option it does not know as at an operand.
        if (!rest_->empty() && rest_->front().size() > 1 && rest_->front()[0] == '-') {
            // A leading "--" only marks the end of the options and is removed: "-- -x" leaves "-x"
            // as an operand. Anything else with a dash here is an option CLI11 did not know, named
            // without its value: "--foo=3" is reported as "--foo".
            if (rest_->front() != "--")
                return Usage("unknown option " +
                             rest_->front().substr(0, rest_->front().find('=')));
            rest_->erase(rest_->begin());
        }
    }
    return std::nullopt;
}

// CLI11's messages in the words of the house: the option and the value.
std::string CommandLine::Explain(const CLI::ParseError& error) const {
    std::string message = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        std::vector<std::string> extras = app_->remaining();
        std::string first = extras.empty() ? std::string() : extras.front();
        if (first.size() > 1 && first[0] == '-')
            return "unknown option " + first.substr(0, first.find('='));
        // Whether the program declared operands decides the wording: one too many, or none
        // expected at all.
        bool operands =
            !app_->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty();
        return operands ? "too many operands: \"" + first + "\""
                        : "no operands expected, not \"" + first + "\"";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // The message may give the name without dashes, so "streams" becomes "--streams" to match
        // what the user typed.
        std::string name = LeadingName(message);
        if (name[0] != '-')
            name = "--" + name;
        // CLI11 uses the same exception type for a flag given a value and an option lacking one,
        // so its wording tells them apart. If that wording changes, both are reported as needing a
        // value.
        if (message.find("flag override") != std::string::npos)
            return name + " takes no value";
        return name + " needs a value";
    }
    return message;
}

int CommandLine::Usage(const std::string& why) const {
    // A command of a program of several ("regtool import") leads every one of
    // its usage lines; its help is that command's.
    std::string invoked = program_, command;
    for (size_t i = 0; i < synopsis_.size(); ++i) {
        std::string first = synopsis_[i].substr(0, synopsis_[i].find(' '));
        bool word =
            !first.empty() && first[0] != '-' &&
            first.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
        command = word && (i == 0 || first == command) ? first : "";
        if (command.empty())
            break;
    }
    if (!command.empty())
        invoked += " " + command;
    std::cerr << program_ << ": " << why << "\n"
              << "Try '" << invoked << " --help' for the usage.\n";
    return kUsage;
}

int CommandLine::Fail(const std::string& why) const {
    std::cerr << program_ << ": " << why << "\n";
    return kFailed;
}

std::string CommandLine::Help() const {
    std::string text;
    for (size_t i = 0; i < synopsis_.size(); ++i)
        text += (i == 0 ? "usage: " : "       ") + app_->get_name() + " " + synopsis_[i] + "\n";
    if (synopsis_.empty())
        text += "usage: " + app_->get_name() + "\n";
    if (!description_.empty())
        text += "\n" + description_ + (description_.back() == '\n' ? "" : "\n");

    const CLI::App& app = *app_;
    // The operands have an empty group name and are positional, so they are left out here.
    std::vector<const CLI::Option*> shown = app.get_options(
        [](const CLI::Option* o) { return !o->get_group().empty() && o->nonpositional(); });
    // The help flag last, as the programs have always listed it.
    std::stable_partition(shown.begin(), shown.end(),
                          [&](const CLI::Option* o) { return o != app_->get_help_ptr(); });
    size_t width = 0;
    for (const CLI::Option* option : shown)
        width = std::max(width, Shown(*option).size());
    // A very long name puts its explanation on the next line instead of
    // pushing every other explanation to the right.
    width = std::min<size_t>(width, 24);
    // Groups appear in the order of their first option, not by name.
    std::vector<std::string> groups;
    for (const CLI::Option* option : shown)
        if (std::find(groups.begin(), groups.end(), option->get_group()) == groups.end())
            groups.push_back(option->get_group());
    for (const std::string& group : groups) {
        text += "\n" + group + ":\n";
        for (const CLI::Option* option : shown) {
            if (option->get_group() != group)
                continue;
            std::string names = "  " + Shown(*option);
            // Two spaces before the names and two after the widest. With the width at its cap of
            // 24 the column starts at 28: a name of 25 characters still fits with one space after
            // it, one of 26 moves its explanation to the next line.
            const std::string indent(width + 4, ' ');
            text += names.size() + 1 > indent.size()
                        ? names + "\n" + indent
                        : names + std::string(indent.size() - names.size(), ' ');
            // A line break inside an explanation is followed by the indent, so its second line,
            // such as "(default: never)", stays in the column.
            for (char c : option->get_description()) {
                text += c;
                if (c == '\n')
                    text += indent;
            }
            text += "\n";
        }
    }
    if (!epilog_.empty())
        text += "\n" + epilog_ + (epilog_.back() == '\n' ? "" : "\n");
    return text;
}

} // namespace tools
