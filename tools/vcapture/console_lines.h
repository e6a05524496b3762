// vcapture's standard error: one live line (progress and level), rewritten in
// place at most ten times a second when it goes to a terminal, and messages
// on lines of their own above it.
#pragma once

#include <platform/win32.h>

#include <string>

class ConsoleLines {
public:
    // live: whether a live line is shown at all.
    explicit ConsoleLines(bool live) : live_(live) {}

    bool live() const { return live_; }
    // Whether a new live line is due (a tenth of a second since the last).
    bool Due() const { return live_ && GetTickCount() - lastLine_ >= 100; }
    void Live(const std::string& line);
    // A line of its own, after the live line if there is one.
    void Message(const std::string& text);
    // Takes the live line away.
    void Clear();

private:
    bool live_;
    DWORD lastLine_ = 0;
};
