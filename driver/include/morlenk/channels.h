// The driver's side of the two channels: what the virtual devices do to the
// exchange area when a stream opens, a buffer comes back and a stream closes.
// They run inside the real card's buffer callbacks, so they take no lock,
// allocate nothing and make no system call but the event signal (and the
// event's reopen when a new host has connected). Each function below is real-time
// safe; AddPlayedBuffer, TakeRecordedData and the two closes run on the card's
// callback thread.
#pragma once

#include <morlenk/exchange_area.h>

namespace morlenk {

// A process's hold on one channel's named event.
struct EventLink {
    const char* name;
    HANDLE event = nullptr;
    int32_t seenGeneration = 0; // the host's generation when the handle was last opened or used
    // A generation whose host died without disconnecting (host_watch.h), 0
    // for none: under it the recording is the card's own, as with no host.
    std::atomic<int32_t> abandonedGeneration{0};
    bool afterAbandoned = false; // the card's thread has started the stream afresh for it
};

void OpenOutStream(OutChannel& channel, EventLink& link, const WAVEFORMATEX& format);
void AddPlayedBuffer(OutChannel& channel, EventLink& link, const void* data, uint32_t length);
void CloseOutStream(OutChannel& channel, EventLink& link);

void OpenInStream(InChannel& channel, EventLink& link, const WAVEFORMATEX& format);
// count is the number of bytes the card recorded into buffer; in replace mode
// it becomes the number of injected bytes put there.
void TakeRecordedData(InChannel& channel, EventLink& link, uint8_t* buffer, uint32_t& count);
void CloseInStream(InChannel& channel, EventLink& link);

// The channel format of a wave format: the low byte of the channel count, the
// bits per sample from the block alignment (0 when there are no channels), the
// low 16 bits of the sample rate.
StreamFormat FormatOf(const WAVEFORMATEX& format);

// Mixes injected samples into recorded ones, in place: unsigned 8-bit samples
// when bitsPerSample is 8, signed 16-bit little-endian samples otherwise.
void MixSamples(uint8_t* recorded, const uint8_t* injected, uint32_t bytes, bool eightBit);

} // namespace morlenk
