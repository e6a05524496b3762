/*
 * Writes to standard error, where a live line starts with a carriage return and lastLine_ at 0
 * means there is none left to clear.
 */
#include "console_lines.h"

#include <cstdio>

void ConsoleLines::Live(const std::string& line) {
    lastLine_ = GetTickCount();
    fprintf(stderr, "\r%s", line.c_str());
    fflush(stderr);
}

void ConsoleLines::Message(const std::string& text) {
    fprintf(stderr, "%s%s\n", live_ ? "\r\x1b[K" : "", text.c_str());
    fflush(stderr);
    lastLine_ = 0;
}

void ConsoleLines::Clear() {
    if (live_ && lastLine_ != 0) {
        fprintf(stderr, "\r\x1b[K");
        fflush(stderr);
    }
    lastLine_ = 0;
}
