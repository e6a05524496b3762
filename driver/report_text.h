// Text built into a fixed buffer, for use after a fault (no allocation, no
// locale): what does not fit is cut, and the buffer stays terminated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morlenk {

class ReportText {
public:
    ReportText(char* buffer, size_t size) : buffer_(buffer), size_(size) {
        if (size_ > 0)
            buffer_[0] = '\0';
    }

    ReportText& Add(const char* text) {
        while (*text)
            Put(*text++);
        return *this;
    }

    // Upper-case hexadecimal, at least digits wide (zero-padded), never cut short.
    ReportText& Hex(uint64_t value, int digits) { return Number(value, 16, digits); }
    ReportText& Decimal(uint64_t value, int digits = 1) { return Number(value, 10, digits); }

    size_t length() const { return used_; }
    bool cut() const { return cut_; }

private:
    void Put(char c) {
        if (used_ + 1 >= size_) {
            cut_ = true;
            return;
        }
        buffer_[used_++] = c;
        buffer_[used_] = '\0';
    }

    ReportText& Number(uint64_t value, unsigned base, int digits) {
        char reversed[24];
        int count = 0;
        do {
            reversed[count++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value != 0);
        while (count < digits && count < int(sizeof reversed))
            reversed[count++] = '0';
        while (count > 0)
            Put(reversed[--count]);
        return *this;
    }

    char* buffer_;
    size_t size_;
    size_t used_ = 0;
    bool cut_ = false;
};

} // namespace morlenk
