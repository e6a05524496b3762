#include "morlenk/host_watcher.h"

#include <algorithm>

namespace morlenk {

void HostWatcher::Refilled(DWORD now) {
    wait_ = kAnswerMs;
    askAt_ = now + kAnswerMs;
}

DWORD HostWatcher::Look(DWORD now) {
    const StreamChannel& header = channel_.header;
    int32_t generation = Load(header.generation);
    uint32_t write = Load(header.writePos);
    if (generation != generation_) {
        // A host takes its marker before it writes its generation, so a live
        // one is found holding it; one that holds none is asked after by the
        // lists. Tagged with its generation, a host that connects meanwhile
        // is never taken for the dead one.
        generation_ = generation;
        marker_ = generation != 0 && questions_.MarkerHeld();
        lastWrite_ = write;
        Refilled(now);
        return generation == 0 ? kIdleLookMs : kLookMs;
    }
    if (generation == 0)
        return kIdleLookMs;
    if (generation == abandoned_.load(std::memory_order_relaxed)) {
        // A marker let go of is never taken again (a host that connects
        // writes a new generation), so that answer stands. The lists confirm
        // theirs now and then, setting right a host that the quick list hid.
        if (!marker_ && int32_t(now - askAt_) >= 0) {
            askAt_ = now + kConfirmMs;
            if (!questions_.GoneByTheLists(true)) {
                abandoned_.store(0, std::memory_order_relaxed);
                questions_.Decided(false);
                lastWrite_ = write;
                Refilled(now);
                return kLookMs;
            }
        }
        return kIdleLookMs;
    }
    // Equal positions are a full ring only while its bytes are unread: the
    // card's reading round the whole ring leaves them equal too.
    bool full = uint32_t(Load(header.readPos)) == write && Load(header.unreadBytes) > 0;
    if (write != lastWrite_ || full) {
        lastWrite_ = write;
        Refilled(now);
        return kLookMs;
    }
    if (int32_t(now - askAt_) < 0)
        return kLookMs;
    bool gone = marker_ ? !questions_.MarkerHeld() : questions_.GoneByTheLists(false);
    if (!gone) {
        // Alive but slow, or still ending: asked again soon. The marker costs
        // next to nothing; the lists are asked less and less often.
        wait_ = marker_ ? kAnswerMs : std::min(wait_ * 2, kListsMs);
        askAt_ = now + wait_;
        return kLookMs;
    }
    abandoned_.store(generation, std::memory_order_relaxed);
    askAt_ = now; // the lists' answer is confirmed at the next look
    questions_.Decided(true);
    return kLookMs;
}

} // namespace morlenk
