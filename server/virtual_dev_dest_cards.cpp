// VirtualDevDest's members that carry no audio of the host: the real cards
// that can record, and SetDestination's callback and receivers.
#include "sound_cards.h"
#include "streaming/stream_format.h"
#include "virtual_dev_dest.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

using morlenk::SoundCardEntry;

namespace {

// Member `position` (counted from 1, IUnknown's first) of an interface.
template <class Function> Function Member(IUnknown* object, int position) {
    // An interface pointer points to the table pointer. Position 15 is table[14], since positions
    // count from 1.
    void** table = *reinterpret_cast<void***>(object);
    return reinterpret_cast<Function>(table[position - 1]);
}

using LongMember = HRESULT (*)(IUnknown* self, LONG value);
using FormatMember = HRESULT (*)(IUnknown* self, WAVEFORMATEX* format);

} // namespace

// Also refreshes the held list that the other card members index, so a host calls this first;
// until then the list is empty and every index is refused.
HRESULT CIVirtualDevDest::get_PhyDevCount(LONG* pVal) {
    if (!pVal)
        return E_INVALIDARG;
    *pVal = 0;
    deviceList_.clear();
    deviceList_ = ListSoundCards();
    *pVal = LONG(std::count_if(deviceList_.begin(), deviceList_.end(), [](const SoundCardEntry& e) {
        return (e.caps & morlenk::kCanRecord) != 0;
    }));
    return S_OK;
}

// The pointer returned leads into deviceList_ and is good only until get_PhyDevCount rebuilds the
// list.
SoundCardEntry* CIVirtualDevDest::RecordingCard(LONG index) {
    if (index < 0)
        return nullptr;
    // The index counts recording cards only, as && skips the decrement for others. With a
    // playback-only card followed by two that record, index 0 gives the second entry and index 1
    // the third.
    for (SoundCardEntry& entry : deviceList_)
        if ((entry.caps & morlenk::kCanRecord) != 0 && index-- == 0)
            return &entry;
    return nullptr;
}

HRESULT CIVirtualDevDest::PhyDevGetName(LONG Index, BSTR* pVal) {
    if (!pVal)
        return E_INVALIDARG;
    *pVal = nullptr;
    SoundCardEntry* entry = RecordingCard(Index);
    if (!entry)
        return E_INVALIDARG;
    *pVal = CardName(*entry);
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT CIVirtualDevDest::PhyDevMapSet(LONG Index) {
    SoundCardEntry* entry = RecordingCard(Index);
    if (!entry)
        return E_INVALIDARG;
    return ChooseSoundCards(nullptr, entry, true) == 0 ? S_OK : E_FAIL;
}

// Nothing is stored until the receiver has been accepted, so a failed call leaves the earlier
// destination in place. With Receiver 0, iRef is ignored but the callback is still set.
HRESULT CIVirtualDevDest::SetDestination(LONG_PTR Receiver, LONG_PTR pOnWriteData, IUnknown* iRef) {
    IUnknown* rate = nullptr;
    IUnknown* format = nullptr;
    if (Receiver != 0) {
        if (!iRef)
            return E_POINTER;
        // The rate interface is tried first and the format interface only if that fails, so at
        // most one of the two is held. QueryInterface adds the reference kept here.
        HRESULT hr = iRef->QueryInterface(IID_StreamRateReceiver, reinterpret_cast<void**>(&rate));
        if (FAILED(hr)) {
            rate = nullptr;
            hr = iRef->QueryInterface(IID_StreamFormatReceiver, reinterpret_cast<void**>(&format));
            if (FAILED(hr))
                return hr;
        }
    }
    IUnknown* oldRate;
    IUnknown* oldFormat;
    {
        // The worker calls these under the same lock, so a change never
        // meets a call.
        std::lock_guard lock(destinationLock_);
        oldRate = rateReceiver_;
        oldFormat = formatReceiver_;
        rateReceiver_ = rate; // both null for Receiver 0
        formatReceiver_ = format;
        receiverValue_ = Receiver;
        writeData_ = reinterpret_cast<WriteDataCallback>(pOnWriteData);
    }
    // Released once the lock is free, so the receiver's own code does not run under it.
    if (oldRate)
        oldRate->Release();
    if (oldFormat)
        oldFormat->Release();
    return S_OK;
}

// Drops the callback along with the references, so FillFromCallback then returns false.
void CIVirtualDevDest::ReleaseReceivers() {
    std::lock_guard lock(destinationLock_);
    if (rateReceiver_)
        rateReceiver_->Release();
    if (formatReceiver_)
        formatReceiver_->Release();
    rateReceiver_ = formatReceiver_ = nullptr;
    writeData_ = nullptr;
    receiverValue_ = 0;
}

bool CIVirtualDevDest::FillFromCallback(uint8_t* region, uint32_t length) {
    std::lock_guard lock(destinationLock_);
    if (!writeData_)
        return false;
    LONG written = writeData_(receiverValue_, kWriteDataCode, reinterpret_cast<LONG_PTR>(region),
                              LONG(length));
    // The count comes from foreign code and is forced into the region: with length 4096, 1000
    // leaves 3096 bytes of silence, -1 makes it all silence and 5000 counts as 4096.
    uint32_t kept = uint32_t(std::clamp<LONG>(written, 0, LONG(length)));
    FillSilence(region + kept, length - kept);
    // True even if nothing was written: a set callback owns the region, and false means only that
    // there is none.
    return true;
}

// A rate receiver gets the sample rate and bits in two calls, without the channel count; a format
// receiver gets the whole record in one.
void CIVirtualDevDest::HandFormatToReceiver(morlenk::StreamFormat format) {
    std::lock_guard lock(destinationLock_);
    if (rateReceiver_) {
        Member<LongMember>(rateReceiver_, 15)(rateReceiver_, LONG(format.sampleRate));
        Member<LongMember>(rateReceiver_, 17)(rateReceiver_, LONG(format.bitsPerSample));
    } else if (formatReceiver_) {
        // The record lives on the stack and is valid only during the call.
        WAVEFORMATEX record{};
        streaming::ToWaveFormat(format, &record);
        Member<FormatMember>(formatReceiver_, 45)(formatReceiver_, &record);
    }
}

} // namespace tolvane
