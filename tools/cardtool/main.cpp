// cardtool: adds, lists, changes and removes the sound cards (simulated or
// ALSA) of the platform root named by $PLATFORM_ROOT (docs/sound-cards.md).
//
// Exit codes: 0 done, 1 a registry call failed or there is no such card, 2 bad usage.
#include "alsa_devices.h"
#include "arguments.h"

#include <tools/numbers.h>

#include "wdmaud/card_editor.h"
#include "wdmaud/card_inventory.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using platform::cards::Card;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const kGeneralUsage =
    "usage: cardtool COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  add --name NAME [--play] [--record] [OPTIONS]   add a simulated card\n"
    "  add --name NAME --alsa DEVICE [--play] [--record]\n"
    "                                                  add an ALSA card\n"
    "  list                                            every card with its paths and settings\n"
    "  set ID OPTIONS                                  change a card's settings\n"
    "  remove ID                                       remove a card\n"
    "  alsa-devices                                    the ALSA devices one can add\n"
    "\n"
    "The cards are those of the platform root named by $PLATFORM_ROOT.\n"
    "cardtool COMMAND --help shows the help of one command.\n";

const char* const kSettingsHelp =
    "  --speed N         clock speed: 1 real time, N times faster, 0 as fast as possible\n"
    "  --source SOURCE   what it records: silence, sine:HZ, counter, file:PATH\n"
    "  --sink SINK       where played bytes go: discard, file:PATH (appended)\n"
    "  --fail-open CODE  every open of the card answers this MMRESULT (0: none)\n";

const std::string kAddUsage = std::string("usage: cardtool add --name NAME [--play] [--record] "
                                          "[OPTIONS]\n"
                                          "\n"
                                          "Adds a card after the last one and prints it. At "
                                          "least one of:\n"
                                          "  --play            it has a playback device\n"
                                          "  --record          it has a recording device\n"
                                          "Options:\n"
                                          "  --alsa DEVICE     an ALSA card: the ALSA PCM "
                                          "device of that name\n"
                                          "                    (default, hw:0,0, pipewire, ... "
                                          "see alsa-devices);\n"
                                          "                    without it a simulated card, "
                                          "with these:\n") +
                              kSettingsHelp +
                              "  --inactive        present but not active: left out of the "
                              "device lists\n";

const char* const kListUsage = "usage: cardtool list\n"
                               "\n"
                               "Prints every card, in order, with its paths and settings.\n";

const std::string kSetUsage = std::string("usage: cardtool set ID OPTIONS\n"
                                          "\n"
                                          "Changes settings of the card ID (as listed, e.g. "
                                          "0000). Options:\n"
                                          "  --name NAME       its friendly name\n") +
                              kSettingsHelp +
                              "  --alsa DEVICE     an ALSA card's ALSA device name\n"
                              "  --active          active again\n"
                              "  --inactive        present but not active\n";

const char* const kAlsaDevicesUsage =
    "usage: cardtool alsa-devices\n"
    "\n"
    "Lists the PCM devices ALSA offers (its device hints): the name to give\n"
    "add --alsa, the directions (play, record) and ALSA's description.\n";

const char* const kRemoveUsage = "usage: cardtool remove ID\n"
                                 "\n"
                                 "Removes the card ID (as listed, e.g. 0000).\n";

int Usage(const std::string& why, const std::string& usage) {
    std::cerr << "cardtool: " << why << "\n" << usage;
    return kUsage;
}

int Fail(const std::string& what, LSTATUS code) {
    const char* reason = code == ERROR_ACCESS_DENIED    ? " (access denied: HKLM read-only?)"
                         : code == ERROR_FILE_NOT_FOUND ? " (no such card)"
                         : code == ERROR_NO_MORE_ITEMS  ? " (every id up to 9999 is taken)"
                                                        : "";
    std::cerr << "cardtool: " << what << ": error " << code << reason << "\n";
    return kFailed;
}

// Only the first argument asks for help, so that a name may be "-h".
bool AsksForHelp(const std::vector<std::string>& args) {
    return !args.empty() && (args[0] == "--help" || args[0] == "-h");
}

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
    if (name == "name") {
        if (value.empty()) {
            *error = "--name takes a name that is not empty";
            return false;
        }
        changes->friendlyName = value;
    } else if (name == "speed" || name == "fail-open") {
        std::optional<unsigned long long> number = tools::ParseNumber(value, 0, 0xFFFFFFFFull);
        if (!number) {
            *error = "--" + name + " takes a number from 0 to 4294967295, not \"" + value + "\"";
            return false;
        }
        (name == "speed" ? changes->speed : changes->failOpen) = DWORD(*number);
    } else if (name == "source") {
        changes->source = cardtool::NormalizeSource(value);
        if (!changes->source) {
            *error = "unknown source \"" + value + "\" (silence, sine:HZ, counter, file:PATH)";
            return false;
        }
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
    } else if (name == "active" || name == "inactive") {
        bool active = name == "active";
        if (changes->active && *changes->active != active) {
            *error = "--active and --inactive together";
            return false;
        }
        changes->active = active;
    }
    return true;
}

const std::vector<cardtool::Option> kSettingOptions = {
    {"name", true},      {"speed", true},   {"source", true},    {"sink", true},
    {"fail-open", true}, {"active", false}, {"inactive", false}, {"alsa", true},
};

int Add(const std::vector<std::string>& args) {
    if (AsksForHelp(args)) {
        std::cout << kAddUsage;
        return kOk;
    }
    std::vector<cardtool::Option> known = kSettingOptions;
    known.push_back({"play", false});
    known.push_back({"record", false});
    cardtool::Parsed parsed = cardtool::Parse(args, known);
    if (!parsed.error.empty())
        return Usage(parsed.error, kAddUsage);
    if (!parsed.operands.empty())
        return Usage("add takes no operand \"" + parsed.operands[0] + "\"", kAddUsage);
    platform::cards::CardSettings settings;
    platform::cards::CardChanges changes;
    std::string error;
    for (const auto& [name, value] : parsed.options) {
        settings.play |= name == "play";
        settings.record |= name == "record";
        if (name == "active")
            return Usage("add takes --inactive, not --active", kAddUsage);
        if (!ReadSetting(name, value, &changes, &error))
            return Usage(error, kAddUsage);
    }
    if (!changes.friendlyName)
        return Usage("add needs --name", kAddUsage);
    if (!settings.play && !settings.record)
        return Usage("add needs --play, --record or both", kAddUsage);
    if (changes.device && (changes.speed || changes.source || changes.sink))
        return Usage("an ALSA card takes no --speed, --source or --sink", kAddUsage);
    settings.friendlyName = *changes.friendlyName;
    settings.device = changes.device.value_or("");
    settings.speed = changes.speed.value_or(settings.speed);
    settings.source = changes.source.value_or(settings.source);
    settings.sink = changes.sink.value_or(settings.sink);
    settings.active = changes.active.value_or(true);
    if (changes.failOpen.value_or(0) != 0)
        settings.failOpen = changes.failOpen;
    Card added;
    if (LSTATUS status = platform::cards::AddCard(settings, &added))
        return Fail("cannot add the card", status);
    Print(added);
    return kOk;
}

int List(const std::vector<std::string>& args) {
    if (AsksForHelp(args)) {
        std::cout << kListUsage;
        return kOk;
    }
    if (!args.empty())
        return Usage("list takes no arguments", kListUsage);
    std::vector<Card> cards;
    if (LSTATUS status = platform::cards::ReadCards(&cards))
        return Fail("cannot read the cards", status);
    for (const Card& card : cards)
        Print(card);
    return kOk;
}

int AlsaDevices(const std::vector<std::string>& args) {
    if (AsksForHelp(args)) {
        std::cout << kAlsaDevicesUsage;
        return kOk;
    }
    if (!args.empty())
        return Usage("alsa-devices takes no arguments", kAlsaDevicesUsage);
    std::vector<cardtool::AlsaDevice> devices;
    if (!cardtool::ListAlsaDevices(&devices)) {
        std::cerr << "cardtool: ALSA lists no devices (is its configuration readable?)\n";
        return kFailed;
    }
    for (const cardtool::AlsaDevice& device : devices) {
        std::string directions = device.play && device.record ? "play,record"
                                 : device.play                ? "play"
                                                              : "record";
        std::printf("%-28s %-12s %s\n", device.name.c_str(), directions.c_str(),
                    device.description.c_str());
    }
    return kOk;
}

bool IsId(const std::string& text) {
    return text.size() == 4 && text.find_first_not_of("0123456789") == std::string::npos;
}

int Set(const std::vector<std::string>& args) {
    if (AsksForHelp(args)) {
        std::cout << kSetUsage;
        return kOk;
    }
    cardtool::Parsed parsed = cardtool::Parse(args, kSettingOptions);
    if (!parsed.error.empty())
        return Usage(parsed.error, kSetUsage);
    if (parsed.operands.size() != 1)
        return Usage("set takes one card ID", kSetUsage);
    const std::string& id = parsed.operands[0];
    if (!IsId(id))
        return Usage("\"" + id + "\" is not a card ID (4 digits, e.g. 0000)", kSetUsage);
    if (parsed.options.empty())
        return Usage("set needs at least one option", kSetUsage);
    platform::cards::CardChanges changes;
    std::string error;
    for (const auto& [name, value] : parsed.options)
        if (!ReadSetting(name, value, &changes, &error))
            return Usage(error, kSetUsage);
    if (LSTATUS status = platform::cards::ChangeCard(id, changes))
        return Fail("cannot change card " + id, status);
    return kOk;
}

int Remove(const std::vector<std::string>& args) {
    if (AsksForHelp(args)) {
        std::cout << kRemoveUsage;
        return kOk;
    }
    if (args.size() != 1)
        return Usage("remove takes one card ID", kRemoveUsage);
    if (!IsId(args[0]))
        return Usage("\"" + args[0] + "\" is not a card ID (4 digits, e.g. 0000)", kRemoveUsage);
    if (LSTATUS status = platform::cards::RemoveCard(args[0]))
        return Fail("cannot remove card " + args[0], status);
    return kOk;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage("no command", kGeneralUsage);
    std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kGeneralUsage;
        return kOk;
    }
    if (command == "add")
        return Add(args);
    if (command == "list")
        return List(args);
    if (command == "set")
        return Set(args);
    if (command == "remove")
        return Remove(args);
    if (command == "alsa-devices")
        return AlsaDevices(args);
    return Usage("unknown command \"" + command + "\"", kGeneralUsage);
}
