// VirtualDevSource's sound card members (the real cards that can play, and
// the choice of the one behind the virtual playback device) and its chaining
// members (receivers, and the Destination that is not offered).
#include "virtual_dev_source.h"

#include "sound_cards.h"

namespace tolvane {

HRESULT CVirtualDevSource::get_PhyDevCount(LONG* pVal) {
    if (!pVal)
        return E_INVALIDARG;
    *pVal = 0;
    cards_ = ListSoundCards(); // the driver's list is copied and released at once
    for (const morlenk::SoundCardEntry& card : cards_)
        if (card.caps & morlenk::kCanPlay)
            ++*pVal;
    return S_OK;
}

const morlenk::SoundCardEntry* CVirtualDevSource::PlayingCard(LONG index) const {
    if (index < 0)
        return nullptr;
    for (const morlenk::SoundCardEntry& card : cards_)
        if ((card.caps & morlenk::kCanPlay) && index-- == 0)
            return &card;
    return nullptr;
}

HRESULT CVirtualDevSource::PhyDevGetName(LONG Index, BSTR* pVal) {
    if (!pVal)
        return E_INVALIDARG;
    *pVal = nullptr;
    const morlenk::SoundCardEntry* card = PlayingCard(Index);
    if (!card)
        return E_INVALIDARG;
    *pVal = CardName(*card);
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVirtualDevSource::PhyDevMapSet(LONG Index) {
    const morlenk::SoundCardEntry* card = PlayingCard(Index);
    if (!card)
        return E_INVALIDARG;
    morlenk::SoundCardEntry choice = *card;
    return ChooseSoundCards(&choice, nullptr, true) == 0 ? S_OK : E_FAIL;
}

HRESULT CVirtualDevSource::SetReDirect(LONG_PTR Receiver, LONG_PTR pCBFun) {
    auto callback = reinterpret_cast<RedirectCallback>(pCBFun);
    std::lock_guard lock(receiversLock_);
    auto entry = receivers_.begin();
    while (entry != receivers_.end() && entry->receiver != Receiver)
        ++entry;
    if (!callback) {
        if (entry != receivers_.end())
            receivers_.erase(entry);
    } else if (entry != receivers_.end()) {
        entry->callback = callback;
    } else {
        try {
            receivers_.push_back({Receiver, callback});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

void CVirtualDevSource::CallReceivers(int32_t code, const void* data, int32_t bytes) {
    // Held for the whole walk: once SetReDirect has removed a receiver, it is
    // not called again. A receiver must therefore not call SetReDirect.
    std::lock_guard lock(receiversLock_);
    for (const RedirectEntry& entry : receivers_)
        entry.callback(entry.receiver, code, data, bytes);
}

HRESULT CVirtualDevSource::put_Destination(IUnknown*) {
    return E_NOTIMPL; // the capture object takes no receiver objects
}

} // namespace tolvane
