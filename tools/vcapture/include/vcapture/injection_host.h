// A host of VirtualDevDest: makes the object through COM by its ProgID,
// connects to its events and hands them on as plain callbacks.
#pragma once

#include <vcapture/object_host.h>

#include <tolvane/injection_lead.h>

#include <cstdint>
#include <functional>
#include <string>

class InjectionHost final : public ObjectHost<IVirtualDevDest> {
public:
    InjectionHost();
    ~InjectionHost();

    // Replaces the card's input (mixWithInput false) or mixes into it, sets
    // the stream mode and connects to the driver; false with error().
    // leadMs: how far ahead of the recording program the ring is kept (the
    // object's IInjectionLead), 0 for the whole ring.
    bool Connect(STREAM_MODE mode, bool mixWithInput, long leadMs = 0);
    // Disconnects, lets go of the object, then of the memory image it read.
    void Finish();
    // Tells the object that n more bytes are ready, to be asked for at once
    // rather than at the device's next buffer (IInjectionLead's Offer), from
    // any thread between Connect and Finish; false when it cannot.
    bool Offer(uint32_t n) { return lead_ && SUCCEEDED(lead_->Offer(LONG(n))); }

    // Plays a PCM WAV file into the stream (Play); false with error() set
    // to the object's reason.
    bool Play(const std::string& path);
    // Stops a file or image that plays (Play with no name).
    void StopPlaying() { object_->Play(nullptr); }
    // Loads the file into a MemoryFile, which stays until Finish. On the
    // object's thread: a MemoryFile is made in its apartment.
    bool LoadImage(const std::string& path);
    // Plays the loaded image (PlayFromMemory); false with error() set.
    bool PlayImage();
    // Copies data into the request in progress (WriteStream), from inside
    // request only.
    HRESULT WriteStream(const VARIANT& data, LONG* written) {
        return object_->WriteStream(data, written);
    }

    // The injection's own events, besides started, ended and debug.
    // A region of the record ring to fill, silent until written; valid only
    // during the call.
    std::function<void(uint8_t* region, uint32_t size)> request;
    std::function<void()> playEnded;

private:
    void OnEvent(DISPID id, const DISPPARAMS& params) override;

    IInjectionLead* lead_ = nullptr;
    IMemoryFile* image_ = nullptr;
    std::string imagePath_; // for messages
};
