// How the recording process tells a dead record channel's host from a slow
// one, apart from the thread that runs it (the driver's host watch) and the
// processes it asks after, so that it can be tried on a made-up clock.
//
// The host keeps the ring full: every buffer the card takes, it refills. When
// the ring goes unrefilled for a few milliseconds, the host's process is asked
// after, again and again until the ring is refilled or the host is found gone:
// a host killed just after it was found alive, or still ending when first
// asked, is found out before the card has read the ring round (a ring lasts
// half a second of audio, 25 ms of wall time on a card at 20 times real time).
#pragma once

#include <morlenk/exchange_area.h>

#include <atomic>

namespace morlenk {

// What the watch asks of the processes; the driver's answers are the
// platform's, a test's are made up.
class HostQuestions {
public:
    // Whether the host's marker is held: exact and quick.
    virtual bool MarkerHeld() = 0;
    // Whether the host is gone as the lists of the holders of its marker and
    // its event tell (for a host that holds no marker): the quick list may
    // hide a holder, the thorough one misses none but takes milliseconds.
    virtual bool GoneByTheLists(bool thorough) = 0;
    // Tells what the watch decided (a debug line).
    virtual void Decided(bool gone) = 0;

protected:
    ~HostQuestions() = default;
};

class HostWatcher {
public:
    // How often the watch looks at the ring while a host serves it: well
    // inside the ring's half second even on a card running many times faster
    // than real time.
    static constexpr DWORD kLookMs = 2;
    // How often while no host serves it (none connected, or the last one
    // gone): only a host's coming is looked for, and a recording process
    // without a host should not wake five hundred times a second for it.
    static constexpr DWORD kIdleLookMs = 10;
    // How long a host may leave the ring unrefilled after the card took from
    // it before its process is asked after, and again after each answer
    // "alive" from the marker.
    static constexpr DWORD kAnswerMs = 4;
    // The longest wait between two questions by the lists, which read the
    // kernel's lock table (slow, and a burden on every lock user): the waits
    // double from kAnswerMs up to this.
    static constexpr DWORD kListsMs = 100;
    // Between two confirmations that a host the lists took for dead is dead.
    static constexpr DWORD kConfirmMs = 1000;

    HostWatcher(const InChannel& channel, std::atomic<int32_t>& abandoned, HostQuestions& questions)
        : channel_(channel), abandoned_(abandoned), questions_(questions) {}

    // One look at the channel, at the time now (milliseconds); answers how
    // long to wait for the next.
    DWORD Look(DWORD now);

private:
    void Refilled(DWORD now);

    const InChannel& channel_;
    std::atomic<int32_t>& abandoned_; // a generation whose host died, 0 for none
    HostQuestions& questions_;
    int32_t generation_ = 0;
    bool marker_ = false; // the generation's host held its marker when first seen
    uint32_t lastWrite_ = 0;
    DWORD askAt_ = 0; // when the host is asked after next, if the ring stays unrefilled
    DWORD wait_ = kAnswerMs;
};

} // namespace morlenk
