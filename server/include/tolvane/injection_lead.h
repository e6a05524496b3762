// IInjectionLead: how far ahead of the recording program VirtualDevDest keeps
// "Virtual Device Record"'s ring. The type library does not publish it, so
// the published interfaces and every host written for them stay as they are;
// a C++ host that wants a short latency asks the object for it:
//
//   IInjectionLead* lead = nullptr;
//   if (SUCCEEDED(dest->QueryInterface(IID_IInjectionLead,
//                                      reinterpret_cast<void**>(&lead)))) {
//       lead->put_Lead(20);
//       lead->Release();
//   }
//
// With a lead the ring is primed and refilled only that far ahead, so a
// host's byte is heard about a lead after it was written; every data request
// must then be answered within the lead, or the program hears silence (the
// card's input when mixing) where the bytes were due, and OnDebug says so.
//
// A host whose audio arrives as it goes (a live source) can say so with
// Offer instead of waiting to be asked: each Offer(n) tells the object that
// n more bytes are ready, and the object asks for them at once (a data
// request, as ever) rather than at the device's next buffer, so they are
// heard with that buffer. From the first Offer on, the object asks this host
// for offered bytes only, so the lead holds the host's real bytes; what the
// device takes beyond them is silence, and reported once the host's first
// bytes of the stream were heard.
#pragma once

#include <platform/win32.h>

struct IInjectionLead : public IUnknown {
    // Milliseconds, 0 (the default) for the whole ring; 0 to 10,000, cut to
    // the ring's length. Takes effect at the next stream's start.
    virtual HRESULT put_Lead(LONG milliseconds) = 0;
    virtual HRESULT get_Lead(LONG* milliseconds) = 0;
    // n more bytes are ready at the host (0 or more; E_INVALIDARG below 0),
    // from any of its threads. Counts with a lead only.
    virtual HRESULT Offer(LONG bytes) = 0;
};

inline constexpr IID IID_IInjectionLead = {
    0x3B6F2D71, 0x9C4E, 0x4A8B, {0x92, 0x5D, 0x6E, 0x17, 0xC0, 0x4B, 0xA8, 0x33}};
