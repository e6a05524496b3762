// The capture members of VirtualDevSource: construction and release, connect
// and disconnect, the worker and its read step, and the stream events.
#include "virtual_dev_source.h"

#include "about_box.h"
#include "bstr_text.h"
#include "report_error.h"
#include "streaming/connect_text.h"
#include "streaming/stream_format.h"
#include "wave_format.h"

#include <platform/trace.h>

#include <cstring>

namespace tolvane {
namespace {

using streaming::ConnectResult;
using streaming::WM_SINK_DEBUG_TEXT;
using streaming::WM_SINK_RECORD_END;
using streaming::WM_SINK_STREAM_DATA;
using streaming::WM_SINK_STREAM_END;
using streaming::WM_SINK_STREAM_START;
using streaming::WorkerCommand;

constexpr const char* kWindowClassBase = "VirtualDevSourceInvisibleWin";

} // namespace

HRESULT CVirtualDevSource::Fail(const char* message) {
    return ReportError(CLSID_VirtualDevSource, E_FAIL, message);
}

HRESULT CVirtualDevSource::FinalConstruct() {
    if (!CreateHiddenWindow(kWindowClassBase))
        return Fail("Unable to create the hidden window.");
    return S_OK;
}

void CVirtualDevSource::FinalRelease() {
    // The window first: a worker blocked in a delivery is answered at once.
    DestroyHiddenWindow();
    connection_.Close();
    // The worker is gone; a recording still open is finished as at its
    // normal end, so the file is complete and readable. No event: nobody
    // holds the object any more.
    recordFile_.reset();
    hasRecordFile_.store(false);
}

HRESULT CVirtualDevSource::get_Connected(VARIANT_BOOL* pVal) {
    PLATFORM_TRACE(server, "VirtualDevSource.get_Connected(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = connection_.Connected() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CVirtualDevSource::put_Connected(VARIANT_BOOL newVal) {
    PLATFORM_TRACE(server, "VirtualDevSource.put_Connected(%d)", int(newVal));
    if (newVal == 0) {
        connection_.Disconnect();
        return S_OK;
    }
    return Connect();
}

HRESULT CVirtualDevSource::get_ControlInterface(IUnknown** pVal) {
    PLATFORM_TRACE(server, "VirtualDevSource.get_ControlInterface(%p)", static_cast<void*>(pVal));
    return pVal ? QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pVal)) : E_INVALIDARG;
}

HRESULT CVirtualDevSource::Connect() {
    ConnectResult result = connection_.Connect(*this);
    if (streaming::Succeeded(result))
        return S_OK;
    return Fail(streaming::ConnectFailureText(result, true, connection_.Holder()).c_str());
}

void CVirtualDevSource::Arming(morlenk::OutChannel& channel) {
    RaiseDebug(0, "Connected to Morlenk/Out Driver.");
    reader_.Arm(channel); // before the generation: what the counter holds now is old
}

bool CVirtualDevSource::Wake(morlenk::OutChannel& channel) {
    reader_.ReadStep(channel, *this);
    return true;
}

void CVirtualDevSource::Serve(WorkerCommand command) {
    if (command == WorkerCommand::StopRecording && CurrentRecordFileName().empty())
        EndRecording();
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
    // A message sent through the window holds the worker until it is
    // handled; a posted text does not.
    if (window && message != WM_SINK_DEBUG_TEXT) {
        streaming::CaptureConnection::DeliveryScope delivery(connection_);
        return HandleSinkMessage(window, message, wParam, lParam);
    }
    return HandleSinkMessage(window, message, wParam, lParam);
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

HRESULT CVirtualDevSource::get_WaveFormat(IWAVEFORMATEX** ppVal) {
    PLATFORM_TRACE(server, "VirtualDevSource.get_WaveFormat(%p)", static_cast<void*>(ppVal));
    if (ppVal && !state_.waveFormat) {
        *ppVal = nullptr;
        return Fail("Unable to create the Instance of IWAVEFORMATEX");
    }
    return state_.GetWaveFormat(ppVal);
}

HRESULT CVirtualDevSource::get_ReadStream(VARIANT* pVal) {
    PLATFORM_TRACE(server, "VirtualDevSource.get_ReadStream(%p)", static_cast<void*>(pVal));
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
    PLATFORM_TRACE(server, "VirtualDevSource.get_IsStreaming(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = reader_.IsStreaming() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CVirtualDevSource::AboutBox() {
    PLATFORM_TRACE(server, "VirtualDevSource.AboutBox()");
    ShowAboutBox();
    return S_OK;
}

} // namespace tolvane
