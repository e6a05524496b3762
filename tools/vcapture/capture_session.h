// vcapture's capture: records what programs play into "Virtual Device
// Playback" to a file or standard output, or shows it live.
#pragma once

#include "options.h"

#include <string>
#include <vector>

// Runs the capture until Ctrl-C or --streams; the exit code.
int RunCapture(const Options& options);

// Prints the real cards that can play; the exit code.
int ListPlaybackCards();

// Puts card `card` of ListPlaybackCards behind the virtual playback device
// (stored) and says so; the exit code.
int ChoosePlaybackCard(long card);

// Says on standard error that vcapture waits for a program to play
// (playback) or record, in which root, and when no real card is chosen for
// that virtual device, how to choose one.
void SayWaiting(bool playback);

// Prints listed cards by index, or why they could not be listed; the exit
// code. can: "play" or "record".
int PrintCards(bool listed, const std::vector<std::string>& names, const std::string& error,
               const char* can);
