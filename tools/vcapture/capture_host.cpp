#include "capture_host.h"

#include "hresult_text.h"

#include <chrono>

namespace {

constexpr const char16_t* kProgId = u"Pardalix.VirtualDevSource";

} // namespace

CaptureHost::~CaptureHost() {
    Finish();
}

bool CaptureHost::Failed(HRESULT status, const std::string& what) {
    std::string description = ErrorText();
    error_ = what + ": " + (description.empty() ? HresultText(status) : description);
    return false;
}

bool CaptureHost::Create() {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
    if (FAILED(hr)) {
        error_ = "the automation server is not registered (no class \"Pardalix.VirtualDevSource\"; "
                 "register it with: regserver Tolvane.dll)";
        return false;
    }
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVirtualDevSource,
                          reinterpret_cast<void**>(&source_));
    if (FAILED(hr))
        return Failed(hr, "cannot create VirtualDevSource");
    hr = AdviseEvents(source_, DIID__IVirtualDevSourceEvents, this, &point_, &cookie_);
    if (FAILED(hr))
        return Failed(hr, "cannot connect to the events of VirtualDevSource");
    return true;
}

bool CaptureHost::Connect(STREAM_MODE mode) {
    HRESULT hr = source_->put_StreamMode(mode);
    if (SUCCEEDED(hr))
        hr = source_->put_Connected(VARIANT_TRUE);
    if (FAILED(hr)) {
        std::string description = ErrorText();
        if (description == "Morlenk Driver is not loaded.")
            description += " (is Morlenk.DLL in the system directory and the server registered?)";
        error_ = "cannot connect: " + (description.empty() ? HresultText(hr) : description);
        return false;
    }
    return true;
}

void CaptureHost::Finish() {
    if (!source_)
        return;
    if (recording_) {
        source_->Record(nullptr);
        // The worker finishes the file and says so; wait for it, handling
        // this thread's messages (the end is delivered here when single-threaded).
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (recording_ && std::chrono::steady_clock::now() < end) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            Sleep(5);
        }
    }
    source_->put_Connected(VARIANT_FALSE);
    Unadvise(&point_, cookie_);
    source_->Release(); // an unfinished recording is finished here
    source_ = nullptr;
}

bool CaptureHost::ListCards(std::vector<std::string>* names) {
    long failedIndex = -1;
    HRESULT hr = CardNames(source_, names, &failedIndex);
    if (FAILED(hr))
        return Failed(hr, failedIndex < 0
                              ? "cannot list the sound cards"
                              : "cannot name sound card " + std::to_string(failedIndex));
    return true;
}

bool CaptureHost::ChooseCard(long index) {
    std::vector<std::string> names;
    if (!ListCards(&names))
        return false;
    if (index < 0 || size_t(index) >= names.size()) {
        error_ = "there is no sound card " + std::to_string(index) + " that can play (" +
                 std::to_string(names.size()) + " listed; see --list-cards)";
        return false;
    }
    HRESULT hr = source_->PhyDevMapSet(LONG(index));
    if (FAILED(hr))
        return Failed(hr, "cannot choose sound card " + std::to_string(index));
    return true;
}

bool CaptureHost::Record(const std::string& path) {
    std::u16string wide = Wide(path);
    BSTR name = SysAllocString(wide.c_str());
    HRESULT hr = source_->Record(name);
    SysFreeString(name);
    if (FAILED(hr))
        return Failed(hr, "cannot record to " + path);
    recording_ = true;
    return true;
}

HRESULT CaptureHost::QueryInterface(REFIID iid, void** ppv) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, DIID__IVirtualDevSourceEvents)) {
        AddRef();
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CaptureHost::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

void CaptureHost::StreamStarted() {
    IWAVEFORMATEX* format = nullptr;
    LONG rate = 0, bits = 0, channels = 0;
    if (SUCCEEDED(source_->get_WaveFormat(&format)) && format) {
        format->get_SamplesPerSec(&rate);
        format->get_BitsPerSample(&bits);
        format->get_Channels(&channels);
        format->Release();
    }
    if (started)
        started(uint32_t(rate), uint16_t(bits), uint16_t(channels));
}

HRESULT CaptureHost::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                            UINT*) {
    // Arguments come last first.
    switch (id) {
    case 1:
        if (debug && params->cArgs == 2)
            debug(Utf8(params->rgvarg[1].bstrVal), long(params->rgvarg[0].lVal));
        break;
    case 2:
        StreamStarted();
        break;
    case 3:
        if (ended)
            ended();
        break;
    case 4:
        if (data && params->cArgs == 2) {
            const VARIANT& address = params->rgvarg[0];
            auto* bytes = reinterpret_cast<const uint8_t*>(
                address.vt == VT_I8 ? LONG_PTR(address.llVal) : LONG_PTR(address.lVal));
            data(bytes, uint32_t(params->rgvarg[1].lVal));
        }
        break;
    case 5:
        recording_ = false;
        if (recordEnded)
            recordEnded();
        break;
    default:
        break;
    }
    return S_OK;
}
