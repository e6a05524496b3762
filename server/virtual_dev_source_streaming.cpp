// The capture members of VirtualDevSource: construction and release, connect
// and disconnect, the worker and its read step, and the stream events.
#include "virtual_dev_source.h"

#include "about_box.h"
#include "bstr_text.h"
#include "report_error.h"
#include "streaming/channel_claim.h"
#include "streaming/driver_link.h"
#include "streaming/stream_format.h"
#include "streaming/wait_with_messages.h"
#include "wave_format.h"

#include <cstring>
#include <string>

namespace tolvane {
namespace {

using streaming::WM_SINK_DEBUG_TEXT;
using streaming::WM_SINK_RECORD_END;
using streaming::WM_SINK_STREAM_DATA;
using streaming::WM_SINK_STREAM_END;
using streaming::WM_SINK_STREAM_START;

constexpr const char* kWindowClassBase = "VirtualDevSourceInvisibleWin";
constexpr const char* kEventName = "MorlenkEventOut";
constexpr int kDisconnectRounds = 100; // of 50 ms: about five seconds

HRESULT Fail(const char* message) {
    return ReportError(CLSID_VirtualDevSource, E_FAIL, message);
}

} // namespace

HRESULT CVirtualDevSource::FinalConstruct() {
    if (!CreateHiddenWindow(kWindowClassBase))
        return Fail("Unable to create the hidden window.");
    return S_OK;
}

void CVirtualDevSource::FinalRelease() {
    // The window first: a worker blocked in a delivery is answered at once.
    DestroyHiddenWindow();
    Disconnect(true);
    // The worker is gone; a recording still open is finished as at its
    // normal end, so the file is complete and readable. No event: nobody
    // holds the object any more.
    recordFile_.reset();
    hasRecordFile_.store(false);
}

HRESULT CVirtualDevSource::get_Connected(VARIANT_BOOL* pVal) {
    if (!pVal)
        return E_INVALIDARG;
    *pVal = event_.load(std::memory_order_acquire) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CVirtualDevSource::put_Connected(VARIANT_BOOL newVal) {
    if (newVal == 0) {
        Disconnect(false);
        return S_OK;
    }
    return Connect();
}

HRESULT CVirtualDevSource::Connect() {
    if (event_.load(std::memory_order_acquire))
        return S_OK;
    morlenk::OutChannel* channel = channel_.load(std::memory_order_acquire);
    if (!channel) {
        if (streaming::LinkDriver(&channel, nullptr) != 0)
            return Fail("Morlenk Driver is not loaded.");
        channel_.store(channel, std::memory_order_release);
    }
    // One host per channel: two would each take part of the stream and
    // neither would know. The marker is held from here until the worker ends.
    std::string holder;
    HANDLE marker = streaming::ClaimChannel(morlenk::kOutHostName, &holder);
    if (!marker) {
        if (holder.empty())
            return Fail("Unable to create the event.");
        std::string message = "\"Virtual Device Playback\" has a host already (" + holder +
                              "); one host per channel, so this one does not connect.";
        return Fail(message.c_str());
    }
    RaiseDebug(0, "Connected to Morlenk/Out Driver.");
    reader_.Arm(*channel);
    HANDLE event = streaming::ArmChannel(channel->header, kEventName);
    if (!event) {
        CloseHandle(marker);
        return Fail("Unable to create the event.");
    }
    command_.store(WorkerCommand::None);
    hostMarker_ = marker;
    event_.store(event, std::memory_order_release);
    DWORD workerThread = 0;
    worker_ = CreateThread(nullptr, 0, WorkerMain, this, 0, &workerThread);
    workerThread_.store(workerThread);
    if (!worker_) {
        // Nothing would ever read the channel: undo the connect.
        streaming::DisarmChannel(channel->header);
        event_.store(nullptr, std::memory_order_release);
        hostMarker_ = nullptr;
        CloseHandle(event);
        CloseHandle(marker);
        return Fail("Unable to start the worker thread.");
    }
    SetThreadPriority(worker_, THREAD_PRIORITY_ABOVE_NORMAL);
    return S_OK;
}

void CVirtualDevSource::Disconnect(bool waitForWorker) {
    morlenk::OutChannel* channel = channel_.load(std::memory_order_acquire);
    if (worker_ && channel) {
        streaming::DisarmChannel(channel->header);
        command_.store(WorkerCommand::Quit); // before the signal, so the worker sees it
        if (HANDLE event = event_.load(std::memory_order_acquire))
            SetEvent(event);
        // From inside a handler the worker cannot end before the handler
        // returns: it is left to end then, and the release waits for it.
        bool insideHandler = handlersRunning_ > 0 || GetCurrentThreadId() == workerThread_.load();
        if (!insideHandler && streaming::WaitWithMessages(worker_, kDisconnectRounds) == 0) {
            CloseHandle(worker_);
        } else {
            // Left to end on its own (it finds Quit or no channel when it
            // wakes); kept so that the release can wait for it.
            if (lingeringWorker_)
                CloseHandle(lingeringWorker_);
            lingeringWorker_ = worker_;
        }
        worker_ = nullptr;
        channel_.store(nullptr, std::memory_order_release);
    }
    // At release the worker must be gone before the object is. The window is
    // destroyed by then, so no delivery waits for this thread any more.
    if (waitForWorker && lingeringWorker_ && GetCurrentThreadId() != workerThread_.load()) {
        int waited;
        do
            waited = streaming::WaitWithMessages(lingeringWorker_, kDisconnectRounds);
        while (waited == -2);
        if (waited == -1)
            WaitForSingleObject(lingeringWorker_, INFINITE);
        CloseHandle(lingeringWorker_);
        lingeringWorker_ = nullptr;
    }
}

DWORD WINAPI CVirtualDevSource::WorkerMain(LPVOID self) {
    static_cast<CVirtualDevSource*>(self)->Work();
    return 0;
}

void CVirtualDevSource::Work() {
    workerThread_.store(GetCurrentThreadId()); // before any delivery
    HANDLE event = event_.load(std::memory_order_acquire);
    while (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) {
        if (command_.load() == WorkerCommand::Quit)
            break;
        // Read once: a disconnect meanwhile does not move this wake-up.
        morlenk::OutChannel* channel = channel_.load(std::memory_order_acquire);
        if (!channel)
            break;
        WorkerCommand stop = WorkerCommand::StopRecording;
        if (command_.compare_exchange_strong(stop, WorkerCommand::None)) {
            if (CurrentRecordFileName().empty())
                EndRecording();
            continue;
        }
        reader_.ReadStep(*channel, *this);
    }
    // The marker goes first: once the event is cleared a new connect may
    // take both again.
    CloseHandle(hostMarker_);
    hostMarker_ = nullptr;
    event_.store(nullptr, std::memory_order_release);
    CloseHandle(event);
}

void CVirtualDevSource::StreamOpened(morlenk::StreamFormat format) {
    CallReceivers(kRedirectStreamStart, &format, int32_t(sizeof format));
    RaiseDebug(WM_SINK_DEBUG_TEXT, "Stream started, (format: Tag=%d, %dHz, %dbits, %d Channels).",
               1, int(format.sampleRate), int(format.bitsPerSample), int(format.channels));
    Deliver(WM_SINK_STREAM_START, 0, 0);
}

void CVirtualDevSource::BytesLost(uint32_t bytes) {
    RaiseDebug(WM_SINK_DEBUG_TEXT, "Overrun: %u bytes lost before this chunk.", unsigned(bytes));
}

void CVirtualDevSource::DataPart(const uint8_t* data, uint32_t size) {
    RecordingStep(data, size);
    CallReceivers(kRedirectStreamData, data, int32_t(size));
    Deliver(WM_SINK_STREAM_DATA, reinterpret_cast<WPARAM>(data), LPARAM(size));
}

void CVirtualDevSource::StreamClosed() {
    EndRecording();
    CallReceivers(kRedirectStreamEnd, nullptr, 0);
    RaiseDebug(WM_SINK_DEBUG_TEXT, "Stream end.");
    Deliver(WM_SINK_STREAM_END, 0, 0);
}

LRESULT CVirtualDevSource::OnSinkMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window)
        ++handlersRunning_; // through the window: on the object's thread
    LRESULT result = HandleSinkMessage(window, message, wParam, lParam);
    if (window)
        --handlersRunning_;
    return result;
}

LRESULT CVirtualDevSource::HandleSinkMessage(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    switch (message) {
    case WM_SINK_STREAM_START:
        UpdateWaveFormat(false);
        Fire_OnStreamStart();
        return 0;
    case WM_SINK_STREAM_DATA:
        currentSize_.store(int32_t(lParam), std::memory_order_relaxed);
        currentData_.store(reinterpret_cast<const uint8_t*>(wParam), std::memory_order_release);
        Fire_OnStreamData(LONG(lParam), LONG_PTR(wParam));
        currentData_.store(nullptr, std::memory_order_release);
        return 0;
    case WM_SINK_STREAM_END:
        UpdateWaveFormat(true);
        Fire_OnStreamEnd();
        return 0;
    case WM_SINK_RECORD_END:
        RaiseDebug(2, "End of recording.");
        Fire_OnRecordEnd();
        return 0;
    default:
        return InvisibleWindowSink::OnSinkMessage(window, message, wParam, lParam);
    }
}

void CVirtualDevSource::RaiseOnDebug(const char* text, int32_t refCode) {
    BSTR message = ToBstr(text);
    if (!message)
        return; // out of memory: the text is lost, the stream is not
    Fire_OnDebug(message, LONG(refCode));
    SysFreeString(message);
}

void CVirtualDevSource::UpdateWaveFormat(bool clear) {
    LONG_PTR address = 0;
    if (!state_.waveFormat || FAILED(state_.waveFormat->get_Address(&address)) || !address)
        return; // no wave format object: nothing to update
    auto* record = reinterpret_cast<WAVEFORMATEX*>(address);
    if (clear)
        memset(record, 0, kWaveFormatSize);
    else
        streaming::ToWaveFormat(reader_.Format(), record);
}

HRESULT CVirtualDevSource::get_StreamMode(STREAM_MODE* pVal) {
    if (!pVal)
        return E_INVALIDARG;
    *pVal = STREAM_MODE(StreamMode());
    return S_OK;
}

HRESULT CVirtualDevSource::put_StreamMode(STREAM_MODE newVal) {
    SetStreamMode(int32_t(newVal));
    return S_OK;
}

HRESULT CVirtualDevSource::get_WaveFormat(IWAVEFORMATEX** ppVal) {
    if (ppVal && !state_.waveFormat) {
        *ppVal = nullptr;
        return Fail("Unable to create the Instance of IWAVEFORMATEX");
    }
    return state_.GetWaveFormat(ppVal);
}

HRESULT CVirtualDevSource::get_ReadStream(VARIANT* pVal) {
    if (!pVal)
        return E_INVALIDARG;
    const uint8_t* data = currentData_.load(std::memory_order_acquire);
    if (!data)
        return E_FAIL;
    int32_t size = currentSize_.load(std::memory_order_relaxed);
    SAFEARRAYBOUND bound{ULONG(size), 1};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    if (!array)
        return E_OUTOFMEMORY;
    void* bytes = nullptr;
    if (size > 0 && SUCCEEDED(SafeArrayAccessData(array, &bytes))) {
        memcpy(bytes, data, size_t(size));
        SafeArrayUnaccessData(array);
    }
    VariantInit(pVal);
    pVal->vt = VT_ARRAY | VT_UI1;
    pVal->parray = array;
    return S_OK;
}

HRESULT CVirtualDevSource::get_IsStreaming(VARIANT_BOOL* pVal) {
    if (!pVal)
        return E_INVALIDARG;
    *pVal = reader_.IsStreaming() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CVirtualDevSource::AboutBox() {
    ShowAboutBox();
    return S_OK;
}

} // namespace tolvane
