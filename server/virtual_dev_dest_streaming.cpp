// VirtualDevDest: construction, connect and disconnect, the worker and the
// refill of the record ring.
#include "report_error.h"
#include "streaming/channel_claim.h"
#include "streaming/driver_link.h"
#include "streaming/in_channel_filler.h"
#include "streaming/wait_with_messages.h"
#include "virtual_dev_dest.h"

#include <cstring>
#include <string>

namespace tolvane {

using morlenk::InChannel;
using morlenk::Load;
using morlenk::Store;
using morlenk::StreamFormat;
using streaming::WM_SINK_DEBUG_TEXT;
using streaming::WM_SINK_STREAM_DATA;
using streaming::WM_SINK_STREAM_END;
using streaming::WM_SINK_STREAM_START;
using streaming::WorkerCommand;

namespace {

constexpr int kDisconnectRounds = 100; // of 50 ms

// Waits for the worker to end. A worker still busy after the disconnect's
// rounds is waited for further (it is only ever held by the host: a handler
// or callback that has not returned), answering what it sends to this
// thread, so that it never outlives the object it works for.
void AwaitWorker(HANDLE worker) {
    if (streaming::WaitWithMessages(worker, kDisconnectRounds) == 0)
        return;
    OutputDebugStringA("VirtualDevDest: the worker has not ended after 5 seconds; waiting on\n");
    while (WaitForSingleObject(worker, 50) == WAIT_TIMEOUT) {
        MSG message; // a peek handles the messages sent to this thread, and leaves the rest
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
}

} // namespace

HRESULT CIVirtualDevDest::FinalConstruct() {
    // A SingleThreaded host would otherwise get its events on a foreign
    // thread, or none at all.
    return CreateHiddenWindow("VirtualDevDestInvisibleWin") ? S_OK : E_FAIL;
}

void CIVirtualDevDest::FinalRelease() {
    // The window first: a worker blocked in a delivery to it is answered at
    // once, and deliveries after it do nothing.
    DestroyHiddenWindow();
    Disconnect();
    if (worker_) // released from inside a delivery: not supported, but never left running
        EndQuittingWorker();
    player_.reset();
    hasPlayer_ = false;
    ReleaseReceivers();
}

HRESULT CIVirtualDevDest::Fail(HRESULT status, const char* message) {
    return ReportError(CLSID_VirtualDevDest, status, message);
}

HRESULT CIVirtualDevDest::get_Connected(VARIANT_BOOL* pVal) {
    if (!pVal)
        return E_INVALIDARG;
    // A worker told to quit from inside a delivery still holds its event
    // until the delivery is over; the object is disconnected already.
    bool connected = wakeEvent_.load() && command_.load() != WorkerCommand::Quit;
    *pVal = connected ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

bool CIVirtualDevDest::InsideDelivery() const {
    return deliveriesHandled_ > 0 || GetCurrentThreadId() == workerThread_.load();
}

void CIVirtualDevDest::EndQuittingWorker() {
    AwaitWorker(worker_);
    CloseHandle(worker_);
    worker_ = nullptr;
    workerThread_ = 0;
}

HRESULT CIVirtualDevDest::put_Connected(VARIANT_BOOL newVal) {
    return newVal ? Connect() : Disconnect();
}

HRESULT CIVirtualDevDest::Connect() {
    if (worker_ && command_.load() == WorkerCommand::Quit) {
        // Disconnected from inside a delivery; that worker has to end first.
        if (InsideDelivery())
            return Fail(E_FAIL, "Unable to connect to Virtual Driver: the last connection is "
                                "still ending.");
        EndQuittingWorker();
    }
    if (wakeEvent_.load())
        return S_OK;
    if (!inChannel_.load()) {
        InChannel* channel = nullptr;
        if (streaming::LinkDriver(nullptr, &channel) == -1 || !channel)
            return Fail(E_FAIL, "Unable to connect to Virtual Driver.");
        inChannel_ = channel;
    }
    InChannel& channel = *inChannel_.load();
    std::string holder;
    hostMarker_ = streaming::ClaimChannel(morlenk::kInHostName, &holder);
    if (!hostMarker_) {
        if (holder.empty())
            return Fail(E_FAIL, "Unable to create the event.");
        std::string message = "Unable to connect to Virtual Driver: \"Virtual Device Record\" has "
                              "a host already (" +
                              holder + "); one host per channel, so this one does not connect.";
        return Fail(E_FAIL, message.c_str());
    }
    // Before the generation: the driver reads it as soon as it sees one.
    Store(channel.mixWithInput, int32_t(micMute_.load() == 0 ? 1 : 0));
    command_ = WorkerCommand::None;
    HANDLE event = streaming::ArmChannel(channel.header, morlenk::kInEventName);
    if (!event) {
        CloseHandle(hostMarker_);
        hostMarker_ = nullptr;
        return Fail(E_FAIL, "Unable to create the event.");
    }
    wakeEvent_ = event;
    DWORD workerThread = 0;
    worker_ = CreateThread(nullptr, 0, WorkerMain, this, 0, &workerThread);
    workerThread_ = workerThread;
    if (!worker_) {
        streaming::DisarmChannel(channel.header);
        wakeEvent_ = nullptr;
        CloseHandle(event);
        CloseHandle(hostMarker_);
        hostMarker_ = nullptr;
        return Fail(E_FAIL, "Unable to start the worker thread.");
    }
    SetThreadPriority(worker_, THREAD_PRIORITY_ABOVE_NORMAL);
    return S_OK;
}

HRESULT CIVirtualDevDest::Disconnect() {
    InChannel* channel = inChannel_.load();
    if (!channel)
        return S_OK;
    streaming::DisarmChannel(channel->header);
    command_ = WorkerCommand::Quit;
    if (HANDLE event = wakeEvent_.load())
        SetEvent(event);
    // From inside a delivery the worker is left to end once the caller has
    // returned; the next connect or the final release waits for it.
    if (worker_ && !InsideDelivery())
        EndQuittingWorker();
    if (hostMarker_) {
        CloseHandle(hostMarker_);
        hostMarker_ = nullptr;
    }
    inChannel_ = nullptr;
    // This object no longer follows the channel, so it does not claim a
    // stream it will not see close; a later connect finds it again.
    if (streamFormat_.exchange(StreamFormat{}).sampleRate != 0)
        WriteWaveFormat(nullptr);
    return S_OK;
}

DWORD WINAPI CIVirtualDevDest::WorkerMain(LPVOID self) {
    static_cast<CIVirtualDevDest*>(self)->RunWorker();
    return 0;
}

void CIVirtualDevDest::RunWorker() {
    HANDLE event = wakeEvent_.load();
    while (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) {
        WorkerCommand command = command_.load();
        InChannel* channel = inChannel_.load();
        if (command == WorkerCommand::Quit || !channel)
            break;
        if (command == WorkerCommand::StopPlaying) {
            command_.compare_exchange_strong(command, WorkerCommand::None);
            StopPlayingOnCommand();
            continue; // the channel is looked at on the next wake-up
        }
        switch (Load(channel->header.lastMessage)) {
        case int32_t(WIM_OPEN):
            streamFormat_ = Load(channel->header.format);
            StreamStart(*channel);
            break;
        case int32_t(WIM_CLOSE):
            if (streamFormat_.load().sampleRate == 0)
                break; // a second wake-up on the same close
            streamFormat_ = StreamFormat{};
            StreamEnd();
            break;
        case int32_t(WIM_DATA):
            if (streamFormat_.load().sampleRate == 0) { // the open was missed
                streamFormat_ = Load(channel->header.format);
                StreamStart(*channel);
            }
            Refill(*channel);
            break;
        default:
            break;
        }
    }
    wakeEvent_ = nullptr;
    CloseHandle(event);
}

void CIVirtualDevDest::StreamStart(InChannel& channel) {
    StreamFormat format = streamFormat_.load();
    RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT),
               "Stream started, (format: Tag=%d, %dHz, %dbits, %d Channels).", 1,
               int(format.sampleRate), int(format.bitsPerSample), int(format.channels));
    streaming::PrimeInRing(
        channel, [this](uint8_t* region, uint32_t length) { FillRegion(region, length); });
    if (!hasPlayer_.load())
        HandFormatToReceiver(format);
    Deliver(WM_SINK_STREAM_START, 0, 0);
}

void CIVirtualDevDest::StreamEnd() {
    RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT), "Stream end.");
    Deliver(WM_SINK_STREAM_END, 0, 0);
}

void CIVirtualDevDest::Refill(InChannel& channel) {
    streaming::RefillInRing(
        channel, [this](uint8_t* region, uint32_t length) { FillRegion(region, length); });
}

void CIVirtualDevDest::FillRegion(uint8_t* region, uint32_t length) {
    if (length == 0)
        return;
    if (FillFromPlayer(region, length) || FillFromCallback(region, length))
        return;
    FillSilence(region, length);
    Deliver(WM_SINK_STREAM_DATA, reinterpret_cast<WPARAM>(region), LPARAM(length));
}

void CIVirtualDevDest::FillSilence(uint8_t* region, uint32_t length) const {
    memset(region, streamFormat_.load().bitsPerSample == 8 ? 0x80 : 0x00, length);
}

} // namespace tolvane
