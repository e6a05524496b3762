// VirtualDevDest: construction, connect and disconnect, the worker and the
// refill of the record ring.
#include "report_error.h"
#include "streaming/connect_text.h"
#include "streaming/in_channel_filler.h"
#include "virtual_dev_dest.h"

#include <platform/trace.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace tolvane {

using morlenk::InChannel;
using morlenk::Load;
using morlenk::StreamFormat;
using streaming::ConnectResult;
using streaming::WM_SINK_DEBUG_TEXT;
using streaming::WM_SINK_STREAM_DATA;
using streaming::WM_SINK_STREAM_END;
using streaming::WM_SINK_STREAM_START;
using streaming::WorkerCommand;

HRESULT CIVirtualDevDest::FinalConstruct() {
    // A SingleThreaded host would otherwise get its events on a foreign
    // thread, or none at all.
    if (!CreateHiddenWindow("VirtualDevDestInvisibleWin"))
        return Fail(E_FAIL, "Unable to create the hidden window.");
    return S_OK;
}

void CIVirtualDevDest::FinalRelease() {
    // The window first: a worker blocked in a delivery to it is answered at
    // once, and deliveries after it do nothing.
    DestroyHiddenWindow();
    Disconnect();
    connection_.Close();
    player_.reset();
    hasPlayer_ = false;
    ReleaseReceivers();
}

HRESULT CIVirtualDevDest::Fail(HRESULT status, const char* message) {
    return ReportError(CLSID_VirtualDevDest, status, message);
}

HRESULT CIVirtualDevDest::get_Connected(VARIANT_BOOL* pVal) {
    PLATFORM_TRACE(server, "VirtualDevDest.get_Connected(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = connection_.Connected() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CIVirtualDevDest::put_Connected(VARIANT_BOOL newVal) {
    PLATFORM_TRACE(server, "VirtualDevDest.put_Connected(%d)", int(newVal));
    return newVal ? Connect() : Disconnect();
}

HRESULT CIVirtualDevDest::get_ControlInterface(IUnknown** pVal) {
    PLATFORM_TRACE(server, "VirtualDevDest.get_ControlInterface(%p)", static_cast<void*>(pVal));
    return pVal ? QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pVal)) : E_INVALIDARG;
}

HRESULT CIVirtualDevDest::Connect() {
    ConnectResult result = connection_.Connect(*this);
    if (streaming::Succeeded(result))
        return S_OK;
    return Fail(E_FAIL, streaming::ConnectFailureText(result, false, connection_.Holder()).c_str());
}

void CIVirtualDevDest::Arming(InChannel& channel) {
    // The driver reads it as soon as it sees the generation.
    morlenk::Store(channel.mixWithInput, int32_t(micMute_.load() == 0 ? 1 : 0));
    openServed_ = false; // before the worker starts: a new connection has served nothing
}

HRESULT CIVirtualDevDest::Disconnect() {
    if (!connection_.channel())
        return S_OK;
    connection_.Disconnect();
    // This object no longer follows the channel, so it does not claim a
    // stream it will not see close; a later connect finds it again.
    if (streamFormat_.exchange(StreamFormat{}).sampleRate != 0)
        WriteWaveFormat(nullptr);
    return S_OK;
}

void CIVirtualDevDest::Serve(WorkerCommand command) {
    if (command == WorkerCommand::StopPlaying)
        StopPlayingOnCommand();
}

bool CIVirtualDevDest::Wake(InChannel& channel) {
    int32_t message = Load(channel.header.lastMessage);
    bool openServed = openServed_;
    openServed_ = message == int32_t(WIM_OPEN);
    bool offered = offerPending_.exchange(false);
    switch (message) {
    case int32_t(WIM_OPEN):
        // An offer's wake-up after this open was served (the ring primed, so
        // writePos is no longer the open's 0, and the device not yet back):
        // a top-up, not a second start.
        if (offered && openServed && Load(channel.header.writePos) != 0) {
            if (leading_) // without a lead an offer has nothing to top up
                Refill(channel);
            break;
        }
        streamFormat_ = Load(channel.header.format);
        StreamStart(channel);
        break;
    case int32_t(WIM_CLOSE):
        if (streamFormat_.load().sampleRate == 0)
            break; // a second wake-up on the same close
        streamFormat_ = StreamFormat{};
        StreamEnd();
        break;
    case int32_t(WIM_DATA):
        if (streamFormat_.load().sampleRate == 0) { // the open was missed
            streamFormat_ = Load(channel.header.format);
            StreamStart(channel);
        }
        Refill(channel);
        break;
    default:
        break;
    }
    return true;
}

void CIVirtualDevDest::StreamStart(InChannel& channel) {
    StreamFormat format = streamFormat_.load();
    RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT),
               "Stream started, (format: Tag=%d, %dHz, %dbits, %d Channels).", 1,
               int(format.sampleRate), int(format.bitsPerSample), int(format.channels));
    Prime(channel);
    if (!hasPlayer_.load())
        HandFormatToReceiver(format);
    Deliver(WM_SINK_STREAM_START, 0, 0);
}

void CIVirtualDevDest::StreamEnd() {
    RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT), "Stream end.");
    Deliver(WM_SINK_STREAM_END, 0, 0);
}

void CIVirtualDevDest::Prime(InChannel& channel) {
    auto fill = [this](uint8_t* region, uint32_t length) { FillRegion(region, length); };
    LONG leadMs = leadMs_.load();
    leading_ = leadMs > 0 && streamFormat_.load().sampleRate != 0;
    lateBytes_ = 0;
    hostHeard_ = false;
    if (!leading_) {
        streaming::PrimeInRing(channel, fill);
        return;
    }
    uint32_t limit = HostLimit();
    std::optional<uint32_t> filled = leadFiller_.Prime(channel, uint32_t(leadMs), limit, fill);
    if (!filled)
        return;
    Supplied(*filled, limit);
    PLATFORM_TRACE(server, "VirtualDevDest: primed a lead of %u bytes, %u of them asked for",
                   unsigned(leadFiller_.lead()), unsigned(*filled));
}

void CIVirtualDevDest::Refill(InChannel& channel) {
    auto fill = [this](uint8_t* region, uint32_t length) { FillRegion(region, length); };
    if (!leading_) {
        streaming::RefillInRing(channel, fill);
        return;
    }
    bool heard = hostHeard_;
    uint32_t limit = HostLimit();
    streaming::LeadFiller::Refilled refilled = leadFiller_.Refill(channel, limit, fill);
    Supplied(refilled.filled, limit);
    // Silence before an offering host's first bytes is not its falling behind.
    ReportLate(heard ? refilled.missed : 0);
}

uint32_t CIVirtualDevDest::HostLimit() {
    if (!offering_.load())
        return streaming::LeadFiller::kNoLimit;
    {
        std::lock_guard lock(playLock_);
        if (!playRequest_.name.empty())
            return streaming::LeadFiller::kNoLimit; // the player fills
    }
    {
        std::lock_guard lock(destinationLock_);
        if (writeData_)
            return streaming::LeadFiller::kNoLimit; // the callback fills
    }
    uint64_t held = offered_.load() - asked_;
    return uint32_t(std::min<uint64_t>(held, streaming::LeadFiller::kNoLimit - 1));
}

void CIVirtualDevDest::Supplied(uint32_t filled, uint32_t limit) {
    if (filled == 0)
        return;
    hostHeard_ = true;
    // An offer is used up only by what the host itself was asked for.
    if (limit != streaming::LeadFiller::kNoLimit)
        asked_ += filled;
}

void CIVirtualDevDest::ReportLate(uint32_t missed) {
    const char* instead = micMute_.load() == 0 ? "the card's input" : "silence";
    if (missed > 0 && lateBytes_ == 0)
        RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT),
                   "The host fell behind: %u bytes reached the recording program before the "
                   "host wrote them (the lead is %u bytes); it hears %s in their place.",
                   unsigned(missed), unsigned(leadFiller_.lead()), instead);
    else if (missed == 0 && lateBytes_ > 0)
        RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT),
                   "The host caught up: the lead is held again; %llu bytes were heard as %s.",
                   static_cast<unsigned long long>(lateBytes_), instead);
    lateBytes_ = missed > 0 ? lateBytes_ + missed : 0;
}

void CIVirtualDevDest::FillRegion(uint8_t* region, uint32_t length) {
    if (length == 0)
        return;
    if (FillFromPlayer(region, length)) {
        PLATFORM_TRACE(server, "VirtualDevDest: %u bytes filled by the player", unsigned(length));
        return;
    }
    if (FillFromCallback(region, length)) {
        PLATFORM_TRACE(server, "VirtualDevDest: %u bytes filled by the write-data callback",
                       unsigned(length));
        return;
    }
    FillSilence(region, length);
    Deliver(WM_SINK_STREAM_DATA, reinterpret_cast<WPARAM>(region), LPARAM(length));
}

void CIVirtualDevDest::FillSilence(uint8_t* region, uint32_t length) const {
    memset(region, morlenk::SilenceByte(streamFormat_.load()), length);
}

} // namespace tolvane
