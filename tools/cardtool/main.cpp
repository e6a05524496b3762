// cardtool: adds, lists, changes and removes the sound cards (simulated or
// ALSA) of the platform root named by $PLATFORM_ROOT (docs/sound-cards.md).
//
// Exit codes: 0 done, 1 a registry call failed or there is no such card, 2 bad usage.
#include "alsa_devices.h"
#include "arguments.h"
#include "card_choice.h"

#include <tools/commands.h>
#include <tools/numbers.h>

#include <cards/card_editor.h>
#include <cards/card_inventory.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using platform::cards::Card;

// Adds a plain reason for the codes a user can act on; any other code is shown as its number
// alone. The result is the exit code for the command to return.
int Fail(const tools::CommandLine& cli, const std::string& what, LSTATUS code) {
    const char* reason = code == ERROR_ACCESS_DENIED    ? " (access denied: HKLM read-only?)"
                         : code == ERROR_FILE_NOT_FOUND ? " (no such card)"
                         : code == ERROR_NO_MORE_ITEMS  ? " (every id up to 9999 is taken)"
                                                        : "";
    return cli.Fail(what + ": error " + std::to_string(code) + reason);
}

// Prints the ID and name flush left and the rest indented, so each card reads as one block.
// Endpoints appear only for the directions the card has.
void Print(const Card& card) {
    std::printf("%s  %s\n", card.id.c_str(), card.friendlyName.c_str());
    auto line = [](const char* name, const std::string& value) {
        std::printf("    %-10s %s\n", name, value.c_str());
    };
    line("interface", card.interfacePath);
    if (card.CanPlay())
        line("render", card.renderEndpoint);
    if (card.CanRecord())
        line("capture", card.captureEndpoint);
    line("active", card.active ? "yes" : "no");
    line("backend", card.backend);
    // The two backends have different settings: an ALSA card has a device, while speed, source and
    // sink belong to a simulated one.
    if (card.backend == platform::cards::kAlsaBackend) {
        line("device", card.device);
    } else {
        line("speed", std::to_string(card.speed));
        line("source", card.source);
        line("sink", card.sink);
    }
    if (card.failOpen)
        line("fail-open", std::to_string(*card.failOpen));
}

// The settings options that add and set share; false with *error set when a
// value is not understood.
bool ReadSetting(const std::string& name, const std::string& value,
                 platform::cards::CardChanges* changes, std::string* error) {
    // The name comes without its dashes. Only the field of that option is filled, and the fields
    // left empty tell the callers which settings were not given.
    if (name == "name") {
        if (value.empty()) {
            *error = "--name takes a name that is not empty";
            return false;
        }
        changes->friendlyName = value;
    } else if (name == "speed" || name == "fail-open") {
        // The upper bound is the largest DWORD, so the cast below loses nothing: 4294967295 passes
        // and 4294967296 is refused.
        std::optional<unsigned long long> number = tools::ParseNumber(value, 0, 0xFFFFFFFFull);
        if (!number) {
            *error = "--" + name + " takes a number from 0 to 4294967295, not \"" + value + "\"";
            return false;
        }
        (name == "speed" ? changes->speed : changes->failOpen) = DWORD(*number);
    } else if (name == "source") {
        // The normalized form is stored, not the text as typed. A setting that is not understood
        // leaves the field empty, and the false returned keeps the caller from using the changes.
        changes->source = cardtool::NormalizeSource(value);
        if (!changes->source) {
            *error = "unknown source \"" + value + "\" (silence, sine:HZ, counter, file:PATH)";
            return false;
        }
        // Runs after the normalizing because it expects that form; the false asks for the rules of
        // a source, which needs a regular file if the path exists.
        if (std::string why = cardtool::UnusableFile(*changes->source, false); !why.empty()) {
            *error = "--source: " + why;
            return false;
        }
    } else if (name == "sink") {
        changes->sink = cardtool::NormalizeSink(value);
        if (!changes->sink) {
            *error = "unknown sink \"" + value + "\" (discard, file:PATH)";
            return false;
        }
        // The true asks for the rules of a sink, where a directory is refused and a missing file
        // is fine.
        if (std::string why = cardtool::UnusableFile(*changes->sink, true); !why.empty()) {
            *error = "--sink: " + why;
            return false;
        }
    } else if (name == "alsa") {
        if (value.empty()) {
            *error = "--alsa needs an ALSA device name (see cardtool alsa-devices)";
            return false;
        }
        changes->device = value;
    }
    return true;
}

// The settings options that add and set share, as given; read by ReadSetting
// once the command line is parsed.
struct SettingOptions {
    // Texts are kept raw so that parsing only collects them, and the checks with their error
    // messages all sit in ReadSetting.
    std::string name, speed, source, sink, failOpen, alsa;
    bool active = false, inactive = false;
};

// The object behind given must outlive the parsing, which writes into it through these pointers.
// With alsa true, --alsa comes first, since its help text introduces the options below it; set
// passes false and adds --alsa with a wording of its own.
void AddSettingOptions(tools::CommandLine& cli, SettingOptions* given, bool alsa) {
    if (alsa)
        cli.Text("--alsa DEVICE", &given->alsa,
                 "an ALSA card: the ALSA PCM device of that name\n"
                 "(default, hw:0,0, pipewire, ... see alsa-devices);\n"
                 "without it a simulated card, with these:");
    cli.Text("--speed N", &given->speed,
             "clock speed: 1 real time, N times faster, 0 as fast as possible");
    cli.Text("--source SOURCE", &given->source,
             "what it records: silence, sine:HZ, counter, file:PATH");
    cli.Text("--sink SINK", &given->sink, "where played bytes go: discard, file:PATH (appended)");
    cli.Text("--fail-open CODE", &given->failOpen,
             "every open of the card answers this MMRESULT (0: none)");
}

// The settings given, checked; false with *error set.
bool ReadSettings(const tools::CommandLine& cli, const SettingOptions& given,
                  platform::cards::CardChanges* changes, std::string* error) {
    // Pairs each option with its text in given. A new valued option needs a row here, a branch in
    // ReadSetting and its registration on the command line.
    const std::pair<const char*, const std::string*> valued[] = {
        {"name", &given.name}, {"speed", &given.speed},        {"source", &given.source},
        {"sink", &given.sink}, {"fail-open", &given.failOpen}, {"alsa", &given.alsa},
    };
    // Given tells an option with an empty value from one left out, so --name "" is an error and
    // not ignored. The options are checked in the order of the table, and the first bad one ends
    // the reading.
    for (const auto& [name, value] : valued)
        if (cli.Given(std::string("--") + name) && !ReadSetting(name, *value, changes, error))
            return false;
    if (given.active && given.inactive) {
        *error = "--active and --inactive together";
        return false;
    }
    // With exactly one of the two given, given.active alone holds the answer: true for --active,
    // false for --inactive. With neither, the field stays empty and a change leaves the card's
    // state alone.
    if (given.active || given.inactive)
        changes->active = given.active;
    return true;
}

// Works in three stages: the options are read into the same changes that set uses, combinations
// that make no sense for a new card are refused, and the rest is laid over the defaults of
// CardSettings. Nothing is written before AddCard, so a usage error leaves the cards as they were.
int Add(const std::vector<std::string>& args) {
    tools::CommandLine cli("cardtool", {"add --name NAME [--play] [--record] [OPTIONS]"},
                           "Adds a card after the last one and prints it.");
    bool play = false, record = false;
    cli.Flag("--play", &play, "it has a playback device")->group("At least one of");
    cli.Flag("--record", &record, "it has a recording device")->group("At least one of");
    SettingOptions given;
    cli.Text("--name NAME", &given.name, "its friendly name");
    AddSettingOptions(cli, &given, true);
    cli.Flag("--inactive", &given.inactive, "present but not active: left out of the device lists");
    // A value from Parse is an exit code to end with at once; without one the command goes on.
    if (std::optional<int> done = cli.Parse(args))
        return *done;
    platform::cards::CardChanges changes;
    std::string error;
    if (!ReadSettings(cli, given, &changes, &error))
        return cli.Usage(error);
    if (!changes.friendlyName)
        return cli.Usage("add needs --name");
    if (!play && !record)
        return cli.Usage("add needs --play, --record or both");
    // Any of the three counts once given, even with its default value, so --alsa default --speed 1
    // is refused. --fail-open and --inactive go with both kinds of card.
    if (changes.device && (changes.speed || changes.source || changes.sink))
        return cli.Usage("an ALSA card takes no --speed, --source or --sink");
    // Checked before the card exists, because a stream to it would lead back to the virtual
    // devices.
    if (changes.device && cardtool::IsVirtualDevice(*changes.device))
        return cli.Fail("\"" + *changes.device + "\" is a virtual device itself (ALSA type " +
                        cardtool::kVirtualDeviceType +
                        "): behind the virtual devices it would play into itself");
    platform::cards::CardSettings settings;
    settings.play = play;
    settings.record = record;
    settings.friendlyName = *changes.friendlyName;
    settings.device = changes.device.value_or("");
    // A setting that was not given keeps the default the structure was made with, so the defaults
    // are not repeated here.
    settings.speed = changes.speed.value_or(settings.speed);
    settings.source = changes.source.value_or(settings.source);
    settings.sink = changes.sink.value_or(settings.sink);
    settings.active = changes.active.value_or(true);
    // 0 means no forced answer, so it is treated as if the option was left out: --fail-open 0
    // leaves the field empty, --fail-open 4 sets it to 4.
    if (changes.failOpen.value_or(0) != 0)
        settings.failOpen = changes.failOpen;
    Card added;
    if (LSTATUS status = platform::cards::AddCard(settings, &added))
        return Fail(cli, "cannot add the card", status);
    // Printed from what AddCard filled in, which shows the ID that set and remove take.
    Print(added);
    return tools::kOk;
}

int List(const std::vector<std::string>& args) {
    tools::CommandLine cli("cardtool", {"list"},
                           "Prints every card, in order, with its paths and settings.");
    if (std::optional<int> done = cli.Parse(args))
        return *done;
    // All cards are read before the first is printed, so a failed read prints an error and no
    // partial list.
    std::vector<Card> cards;
    if (LSTATUS status = platform::cards::ReadCards(&cards))
        return Fail(cli, "cannot read the cards", status);
    for (const Card& card : cards)
        Print(card);
    return tools::kOk;
}

int AlsaDevices(const std::vector<std::string>& args) {
    tools::CommandLine cli(
        "cardtool", {"alsa-devices"},
        "Lists the PCM devices ALSA offers (its device hints): the name to give\n"
        "add --alsa, the directions (play, record) and ALSA's description.");
    if (std::optional<int> done = cli.Parse(args))
        return *done;
    std::vector<cardtool::AlsaDevice> devices;
    if (!cardtool::ListAlsaDevices(&devices))
        return cli.Fail("ALSA lists no devices (is its configuration readable?)");
    for (const cardtool::AlsaDevice& device : devices) {
        std::string directions = device.play && device.record ? "play,record"
                                 : device.play                ? "play"
                                                              : "record";
        // The widths are minimums: a name longer than 28 characters is printed whole and pushes
        // the other columns to the right.
        std::printf("%-28s %-12s %s\n", device.name.c_str(), directions.c_str(),
                    device.description.c_str());
    }
    return tools::kOk;
}

// The length and the digits are both needed: "0000" passes, while "12" and "00a0" do not. Leading
// zeros are part of the ID, which is why it stays a string.
bool IsId(const std::string& text) {
    return text.size() == 4 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The one card ID a command takes; empty with the usage error printed.
std::optional<std::string> CardId(const tools::CommandLine& cli, const char* command,
                                  const std::vector<std::string>& operands, int* exit) {
    // On failure *exit receives the code to return, and on success it is left untouched. Whether
    // such a card exists is not checked here; that shows when the card is changed or removed.
    if (operands.size() != 1) {
        *exit = cli.Usage(std::string(command) + " takes one card ID");
        return std::nullopt;
    }
    if (!IsId(operands[0])) {
        *exit = cli.Usage("\"" + operands[0] + "\" is not a card ID (4 digits, e.g. 0000)");
        return std::nullopt;
    }
    return operands[0];
}

int Set(const std::vector<std::string>& args) {
    tools::CommandLine cli("cardtool", {"set ID OPTIONS"},
                           "Changes settings of the card ID (as listed, e.g. 0000).");
    SettingOptions given;
    cli.Text("--name NAME", &given.name, "its friendly name");
    AddSettingOptions(cli, &given, false);
    cli.Text("--alsa DEVICE", &given.alsa, "an ALSA card's ALSA device name");
    cli.Flag("--active", &given.active, "active again");
    cli.Flag("--inactive", &given.inactive, "present but not active");
    std::vector<std::string> operands;
    cli.Operands(&operands);
    if (std::optional<int> done = cli.Parse(args))
        return *done;
    int exit = tools::kUsage;
    std::optional<std::string> id = CardId(cli, "set", operands, &exit);
    if (!id)
        return exit;
    // If every argument was an operand, no option was given: "set 0000" has one of each and is
    // refused, while "set 0000 --active" has two arguments and one operand.
    if (args.size() == operands.size())
        return cli.Usage("set needs at least one option");
    platform::cards::CardChanges changes;
    std::string error;
    if (!ReadSettings(cli, given, &changes, &error))
        return cli.Usage(error);
    // Only the fields filled from given options carry a value, so the other settings are not named
    // in the change. Here a --fail-open of 0 is passed on as 0, unlike in Add, so that it can
    // replace an earlier code.
    if (LSTATUS status = platform::cards::ChangeCard(*id, changes))
        return Fail(cli, "cannot change card " + *id, status);
    return tools::kOk;
}

int Remove(const std::vector<std::string>& args) {
    tools::CommandLine cli("cardtool", {"remove ID"},
                           "Removes the card ID (as listed, e.g. 0000).");
    std::vector<std::string> operands;
    cli.Operands(&operands);
    if (std::optional<int> done = cli.Parse(args))
        return *done;
    int exit = tools::kUsage;
    std::optional<std::string> id = CardId(cli, "remove", operands, &exit);
    if (!id)
        return exit;
    // An ID with the right form but no card behind it ends here, where ERROR_FILE_NOT_FOUND
    // becomes "no such card".
    if (LSTATUS status = platform::cards::RemoveCard(*id))
        return Fail(cli, "cannot remove card " + *id, status);
    return tools::kOk;
}

} // namespace

// This command line carries just the general help; each command builds its own with its options.
// The list of commands is plain text, so a new command needs a line there as well as an entry in
// the table below.
int main(int argc, char** argv) {
    tools::CommandLine cli(
        "cardtool", {"COMMAND [ARGUMENTS]"},
        "Commands:\n"
        "  add --name NAME [--play] [--record] [OPTIONS]   add a simulated card\n"
        "  add --name NAME --alsa DEVICE [--play] [--record]\n"
        "                                                  add an ALSA card\n"
        "  list                                            every card with its paths and settings\n"
        "  set ID OPTIONS                                  change a card's settings\n"
        "  remove ID                                       remove a card\n"
        "  alsa-devices                                    the ALSA devices one can add\n"
        "  choose [--play CARD] [--record CARD]            the card behind each virtual device\n"
        "  chosen                                          the cards chosen, if any\n"
        "\n"
        "The cards are those of the platform root named by $PLATFORM_ROOT.\n"
        "cardtool COMMAND --help shows the help of one command.");
    return tools::RunCommand(cli,
                             {
                                 {"add", Add},
                                 {"list", List},
                                 {"set", Set},
                                 {"remove", Remove},
                                 {"alsa-devices", AlsaDevices},
                                 {"choose", cardtool::Choose},
                                 {"chosen", cardtool::Chosen},
                             },
                             argc, argv);
}
