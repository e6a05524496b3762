#include "kernel/direct_handles.h"

#include <unistd.h>

#include <atomic>

namespace platform::kernel {
namespace {

// state: generation (high 32 bits) and phase (low bits). A slot is claimed
// with one compare-and-swap, so two threads never take the same slot.
constexpr uint64_t kFree = 0, kClaimed = 1, kLive = 2;
constexpr size_t kSlots = 256;
constexpr uintptr_t kTag = 0x5, kTagMask = 0x7;
constexpr unsigned kSlotShift = 3, kGenerationShift = 11; // 8 bits of slot number

struct Slot {
    std::atomic<uint64_t> state{0};
    DirectKind kind{};
    uintptr_t value = 0;
};

Slot g_slots[kSlots];

uint64_t Phase(uint64_t state) {
    return state & 0xFFFFFFFFu;
}

uint64_t Generation(uint64_t state) {
    return state >> 32;
}

// The slot a handle names while it is live, and the state it was seen in.
Slot* SlotOf(HANDLE handle, uint64_t* seen) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if ((value & kTagMask) != kTag)
        return nullptr;
    size_t index = (value >> kSlotShift) & (kSlots - 1);
    uint64_t generation = value >> kGenerationShift;
    Slot& slot = g_slots[index];
    uint64_t state = slot.state.load(std::memory_order_acquire);
    if (Phase(state) != kLive || (Generation(state) & 0xFFFFF) != generation)
        return nullptr;
    *seen = state;
    return &slot;
}

} // namespace

HANDLE InsertDirectHandle(DirectKind kind, uintptr_t value) {
    for (size_t index = 0; index < kSlots; ++index) {
        Slot& slot = g_slots[index];
        uint64_t state = slot.state.load(std::memory_order_relaxed);
        if (Phase(state) != kFree ||
            !slot.state.compare_exchange_strong(state, (state & ~0xFFFFFFFFull) | kClaimed))
            continue;
        slot.kind = kind;
        slot.value = value;
        uint64_t generation = (Generation(state) + 1) & 0xFFFFF;
        slot.state.store((generation << 32) | kLive, std::memory_order_release);
        return reinterpret_cast<HANDLE>((generation << kGenerationShift) | (index << kSlotShift) |
                                        kTag);
    }
    return nullptr;
}

bool LookupDirectHandle(HANDLE handle, DirectKind kind, uintptr_t* value) {
    uint64_t seen = 0;
    Slot* slot = SlotOf(handle, &seen);
    if (!slot || slot->kind != kind)
        return false;
    *value = slot->value;
    return true;
}

bool IsDirectHandle(HANDLE handle) {
    return (reinterpret_cast<uintptr_t>(handle) & kTagMask) == kTag;
}

bool CloseDirectHandle(HANDLE handle) {
    uint64_t seen = 0;
    Slot* slot = SlotOf(handle, &seen);
    // Only one closer wins the slot; a second close of the handle finds it gone.
    if (!slot || !slot->state.compare_exchange_strong(seen, (seen & ~0xFFFFFFFFull) | kClaimed))
        return false;
    if (slot->kind == DirectKind::File)
        close(int(slot->value));
    else
        ReleaseSnapshot(slot->value);
    slot->state.store(seen & ~0xFFFFFFFFull, std::memory_order_release);
    return true;
}

} // namespace platform::kernel
