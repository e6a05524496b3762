// VirtualDevDest toward the host: the notifications that become events,
// WriteStream into the data request in progress, and the plain properties.
#include "about_box.h"
#include "bstr_text.h"
#include "streaming/stream_format.h"
#include "virtual_dev_dest.h"
#include "wave_format.h"

#include <cstring>
#include <string>

namespace tolvane {

using morlenk::StreamFormat;
using streaming::WM_SINK_PLAY_END;
using streaming::WM_SINK_STREAM_DATA;
using streaming::WM_SINK_STREAM_END;
using streaming::WM_SINK_STREAM_START;

namespace {

// The bytes WriteStream takes from a VARIANT, by reference or not; a
// reference to a VARIANT is followed a few levels deep, no further (a value
// that refers to itself would never end).
struct DataBytes {
    std::string converted; // a string's ANSI bytes, its NUL included
    const uint8_t* bytes = nullptr;
    LONG length = 0;
    SAFEARRAY* array = nullptr; // accessed, to be unaccessed
};

void TakeBytes(const VARIANT& data, DataBytes& out, int depth) {
    VARTYPE type = data.vt;
    bool byReference = (type & VT_BYREF) != 0;
    VARTYPE base = VARTYPE(type & ~VT_BYREF);
    if (base == VT_VARIANT && byReference) {
        if (data.pvarVal && depth < 8)
            TakeBytes(*data.pvarVal, out, depth + 1);
    } else if (base == VT_BSTR) {
        BSTR text = byReference ? (data.pbstrVal ? *data.pbstrVal : nullptr) : data.bstrVal;
        // A null string counts as empty: its NUL alone.
        int size = text ? WideCharToMultiByte(CP_ACP, 0, text, int(SysStringLen(text)) + 1, nullptr,
                                              0, nullptr, nullptr)
                        : 0;
        out.converted.assign(size_t(size > 0 ? size : 1), '\0');
        if (size > 0)
            WideCharToMultiByte(CP_ACP, 0, text, int(SysStringLen(text)) + 1, out.converted.data(),
                                size, nullptr, nullptr);
        out.bytes = reinterpret_cast<const uint8_t*>(out.converted.data());
        out.length = LONG(out.converted.size());
    } else if (base == (VT_ARRAY | VT_UI1)) {
        SAFEARRAY* array = byReference ? (data.pparray ? *data.pparray : nullptr) : data.parray;
        LONG lower = 0, upper = -1;
        void* elements = nullptr;
        if (!array || SafeArrayGetDim(array) < 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
            FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
            FAILED(SafeArrayAccessData(array, &elements)))
            return;
        out.array = array;
        out.bytes = static_cast<const uint8_t*>(elements);
        out.length = upper - lower + 1;
    }
}

} // namespace

void CIVirtualDevDest::RaiseOnDebug(const char* text, int32_t refCode) {
    BSTR message = ToBstr(text);
    Fire_OnDebug(message, LONG(refCode));
    SysFreeString(message);
}

LRESULT CIVirtualDevDest::OnSinkMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A message sent through the window holds the worker until it is
    // handled (a posted text does not).
    if (window && message != streaming::WM_SINK_DEBUG_TEXT) {
        streaming::InjectionConnection::DeliveryScope delivery(connection_);
        return HandleSinkMessage(window, message, wParam, lParam);
    }
    return HandleSinkMessage(window, message, wParam, lParam);
}

LRESULT CIVirtualDevDest::HandleSinkMessage(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    switch (message) {
    case WM_SINK_STREAM_START: {
        StreamFormat format = streamFormat_.load();
        WriteWaveFormat(&format);
        RaiseDebug(0, "Recording started, Sample rate:%dHz, Bits:%dBits, Channels:%d.",
                   int(format.sampleRate), int(format.bitsPerSample), int(format.channels));
        Fire_OnStreamStart();
        return 0;
    }
    case WM_SINK_STREAM_DATA: {
        auto* region = reinterpret_cast<uint8_t*>(wParam);
        auto length = uint32_t(lParam);
        requestLength_ = length;
        requestBuffer_ = region;
        Fire_OnStreamDataRequest(LONG(length), reinterpret_cast<LONG_PTR>(region));
        requestBuffer_ = nullptr;
        requestLength_ = 0;
        return 0;
    }
    case WM_SINK_STREAM_END:
        WriteWaveFormat(nullptr);
        RaiseDebug(0, "Recording ended.");
        Fire_OnStreamEnd();
        return 0;
    case WM_SINK_PLAY_END:
        RaiseDebug(2, "End of playing.");
        Fire_OnPlayEnd();
        return 0;
    default:
        return InvisibleWindowSink::OnSinkMessage(window, message, wParam, lParam);
    }
}

void CIVirtualDevDest::WriteWaveFormat(const StreamFormat* format) {
    // Without a wave-format object (its creation failed) there is nowhere to
    // write; the host got the message box at construction.
    if (!state_.waveFormat)
        return;
    LONG_PTR address = 0;
    if (FAILED(state_.waveFormat->get_Address(&address)) || !address)
        return;
    auto* record = reinterpret_cast<WAVEFORMATEX*>(address);
    if (format)
        streaming::ToWaveFormat(*format, record);
    else
        memset(record, 0, kWaveFormatSize);
}

HRESULT CIVirtualDevDest::WriteStream(VARIANT Data, LONG* retvalue) {
    PLATFORM_TRACE(server, "VirtualDevDest.WriteStream(vt %#x, %p)", unsigned(Data.vt),
                   static_cast<void*>(retvalue));
    uint8_t* request = requestBuffer_.load();
    if (!request)
        return E_FAIL;
    if (!retvalue)
        return E_INVALIDARG;
    *retvalue = -1;
    DataBytes data;
    TakeBytes(Data, data, 0);
    HRESULT result = S_OK;
    if (data.length > 0) {
        LONG n = std::min<LONG>(LONG(requestLength_.load()), data.length);
        *retvalue = n;
        // The request is a region of the ring this object fills, so it
        // always takes n bytes.
        memcpy(request, data.bytes, size_t(n));
    }
    if (data.array)
        SafeArrayUnaccessData(data.array);
    return result;
}

HRESULT CIVirtualDevDest::get_WaveFormat(IWAVEFORMATEX** pVal) {
    PLATFORM_TRACE(server, "VirtualDevDest.get_WaveFormat(%p)", static_cast<void*>(pVal));
    return state_.GetWaveFormat(pVal);
}

HRESULT CIVirtualDevDest::get_IsStreaming(VARIANT_BOOL* pVal) {
    PLATFORM_TRACE(server, "VirtualDevDest.get_IsStreaming(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = streamFormat_.load().sampleRate != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CIVirtualDevDest::get_MicMute(VARIANT_BOOL* pVal) {
    PLATFORM_TRACE(server, "VirtualDevDest.get_MicMute(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = micMute_.load();
    return S_OK;
}

HRESULT CIVirtualDevDest::put_MicMute(VARIANT_BOOL newVal) {
    PLATFORM_TRACE(server, "VirtualDevDest.put_MicMute(%d)", int(newVal));
    micMute_ = newVal;
    if (morlenk::InChannel* channel = connection_.channel())
        morlenk::Store(channel->mixWithInput, int32_t(newVal == 0 ? 1 : 0));
    return S_OK;
}

HRESULT CIVirtualDevDest::put_Lead(LONG milliseconds) {
    PLATFORM_TRACE(server, "VirtualDevDest.put_Lead(%ld)", long(milliseconds));
    if (milliseconds < 0 || milliseconds > 10000)
        return E_INVALIDARG;
    leadMs_ = milliseconds;
    return S_OK;
}

HRESULT CIVirtualDevDest::get_Lead(LONG* milliseconds) {
    PLATFORM_TRACE(server, "VirtualDevDest.get_Lead(%p)", static_cast<void*>(milliseconds));
    if (!milliseconds)
        return E_INVALIDARG;
    *milliseconds = leadMs_.load();
    return S_OK;
}

HRESULT CIVirtualDevDest::Offer(LONG bytes) {
    PLATFORM_TRACE(server, "VirtualDevDest.Offer(%ld)", long(bytes));
    if (bytes < 0)
        return E_INVALIDARG;
    offered_ += uint64_t(bytes);
    offering_ = true;
    offerPending_ = true; // before the signal, so its wake-up sees it
    connection_.Signal(); // the worker asks for them now, not at the device's next buffer
    return S_OK;
}

HRESULT CIVirtualDevDest::AboutBox() {
    PLATFORM_TRACE(server, "VirtualDevDest.AboutBox()");
    ShowAboutBox();
    return S_OK;
}

} // namespace tolvane
