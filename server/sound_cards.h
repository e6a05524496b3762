// The driver library's sound card exports, imported at load time: the real
// cards as it lists them, and the choice of card per direction; and the
// PhyDev members that both streaming objects answer through them.
#pragma once

#include <morlenk/sound_cards.h>
#include <platform/win32.h>

#include <vector>

namespace tolvane {

// One streaming object's cards: those of its direction (that can play, for
// the capture object; that can record, for the injection object), counted
// from 0 in the driver's order, as the last Count listed them.
class SoundCardChoice {
public:
    enum class Direction { Play, Record };
    explicit SoundCardChoice(Direction direction) : direction_(direction) {}

    // PhyDevCount: lists the cards anew (the driver's list is copied and
    // released at once) and counts those of the direction.
    HRESULT Count(LONG* count);
    // PhyDevGetName: the card's friendly name; E_INVALIDARG for an index
    // without a card (also before the first Count).
    HRESULT Name(LONG index, BSTR* name) const;
    // PhyDevMapSet: makes the card the one behind the virtual device of the
    // direction, the other direction's choice unchanged, quietly.
    HRESULT Choose(LONG index) const;

private:
    int32_t Capability() const {
        return direction_ == Direction::Play ? morlenk::kCanPlay : morlenk::kCanRecord;
    }
    const morlenk::SoundCardEntry* Card(LONG index) const;

    Direction direction_;
    std::vector<morlenk::SoundCardEntry> cards_;
};

} // namespace tolvane
