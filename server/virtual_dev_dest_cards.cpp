// VirtualDevDest's SetDestination and its partners: the write-data callback
// and the receiver objects. (The sound card members are streaming_dispatch.h's.)
#include "streaming/stream_format.h"
#include "virtual_dev_dest.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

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

HRESULT CIVirtualDevDest::SetDestination(LONG Receiver, LONG_PTR pOnWriteData, IUnknown* iRef) {
    PLATFORM_TRACE(server, "VirtualDevDest.SetDestination(%ld, %#lx, %p)", long(Receiver),
                   static_cast<unsigned long>(pOnWriteData), static_cast<void*>(iRef));
    IUnknown* rate = nullptr;
    IUnknown* format = nullptr;
    if (Receiver != 0) {
        if (!iRef)
            return E_POINTER;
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
        // meets a call (streaming/callout_lock.h); from inside a call, on the
        // worker, the lock is taken again.
        std::lock_guard lock(destinationLock_);
        oldRate = rateReceiver_;
        oldFormat = formatReceiver_;
        rateReceiver_ = rate; // both null for Receiver 0
        formatReceiver_ = format;
        receiverValue_ = Receiver;
        writeData_ = reinterpret_cast<WriteDataCallback>(pOnWriteData);
    }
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

void CIVirtualDevDest::HandFormatToReceiver(morlenk::StreamFormat format) {
    std::lock_guard lock(destinationLock_);
    // Held for its calls: a SetDestination inside one releases the object's
    // reference, not the last.
    IUnknown* receiver = rateReceiver_ ? rateReceiver_ : formatReceiver_;
    if (!receiver)
        return;
    receiver->AddRef();
    if (receiver == rateReceiver_) {
        Member<LongMember>(receiver, 15)(receiver, LONG(format.sampleRate));
        Member<LongMember>(receiver, 17)(receiver, LONG(format.bitsPerSample));
    } else {
        WAVEFORMATEX record{};
        streaming::ToWaveFormat(format, &record);
        Member<FormatMember>(receiver, 45)(receiver, &record);
    }
    receiver->Release();
}

} // namespace tolvane
