// The demo's steps. Each prints what it does and returns whether it worked.
#pragma once

#include <string>
#include <vector>

namespace demo {

// The simulated sound card that ShowVirtualDevices adds and the later steps
// play and record through.
inline constexpr const char* kCardName = "Speakers";

// Prints one checked line and returns the condition.
bool Check(bool condition, const char* what);

// Writes values of several types into the registry and reads them back.
bool ShowRegistry();

// Passes a signal to a second process and back through named events.
// program is this program's path, started again with --child.
bool ShowEventBetweenProcesses(const std::string& program);

// The second process's side of ShowEventBetweenProcesses.
int RunChild();

// Plays into "Virtual Device Playback" and records from "Virtual Device
// Record" with the programs of directory while this process hosts both
// channels, and checks what passed byte for byte.
bool ShowVirtualDevices(const std::string& directory);

// Runs a program of directory to its end, its output shown only when it fails.
bool RunProgram(const std::string& directory, std::vector<std::string> args);

// Hosts a VirtualDevSource in this process while waveplay plays into
// "Virtual Device Playback": records the stream with Record, counts the
// OnStreamData bytes and checks both against what the card (sink) played.
bool ShowCapture(const std::string& directory, const std::string& sink);

// Hosts a VirtualDevDest in this process that plays a WAV file into "Virtual
// Device Record" while waverec records, replacing and then mixed with the
// card's input, and checks the recordings byte for byte.
bool ShowInjection(const std::string& directory);

} // namespace demo
