#include "injection_host.h"

#include "hresult_text.h"

namespace {

constexpr const char16_t* kProgId = u"Quembrisk.IVirtualDevDest";

LONG_PTR AddressArgument(const VARIANT& value) {
    return value.vt == VT_I8 ? LONG_PTR(value.llVal) : LONG_PTR(value.lVal);
}

} // namespace

InjectionHost::~InjectionHost() {
    Finish();
}

bool InjectionHost::Failed(HRESULT status, const std::string& what) {
    std::string description = ErrorText();
    error_ = what + ": " + (description.empty() ? HresultText(status) : description);
    return false;
}

bool InjectionHost::Create() {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
    if (FAILED(hr)) {
        error_ = "the automation server is not registered (no class \"Quembrisk.IVirtualDevDest\"; "
                 "register it with: regserver Tolvane.dll)";
        return false;
    }
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVirtualDevDest,
                          reinterpret_cast<void**>(&dest_));
    if (FAILED(hr))
        return Failed(hr, "cannot create VirtualDevDest");
    hr = AdviseEvents(dest_, DIID__IIVirtualDevDestEvents, this, &point_, &cookie_);
    if (FAILED(hr))
        return Failed(hr, "cannot connect to the events of VirtualDevDest");
    return true;
}

bool InjectionHost::Connect(STREAM_MODE mode, bool mixWithInput) {
    HRESULT hr = dest_->put_MicMute(mixWithInput ? VARIANT_FALSE : VARIANT_TRUE);
    if (SUCCEEDED(hr))
        hr = dest_->put_StreamMode(mode);
    if (SUCCEEDED(hr))
        hr = dest_->put_Connected(VARIANT_TRUE);
    if (FAILED(hr)) {
        std::string description = ErrorText();
        if (description == "Unable to connect to Virtual Driver.")
            description += " (is Morlenk.DLL in the system directory and the server registered?)";
        error_ = "cannot connect: " + (description.empty() ? HresultText(hr) : description);
        return false;
    }
    return true;
}

void InjectionHost::Finish() {
    if (dest_) {
        dest_->put_Connected(VARIANT_FALSE);
        Unadvise(&point_, cookie_);
        dest_->Release(); // the worker has ended: nothing reads the image any more
        dest_ = nullptr;
    }
    if (image_)
        image_->Release();
    image_ = nullptr;
    imagePath_.clear();
}

bool InjectionHost::ListCards(std::vector<std::string>* names) {
    long failedIndex = -1;
    HRESULT hr = CardNames(dest_, names, &failedIndex);
    if (FAILED(hr))
        return Failed(hr, failedIndex < 0
                              ? "cannot list the sound cards"
                              : "cannot name sound card " + std::to_string(failedIndex));
    return true;
}

bool InjectionHost::ChooseCard(long index) {
    std::vector<std::string> names;
    if (!ListCards(&names))
        return false;
    if (index < 0 || size_t(index) >= names.size()) {
        error_ = "there is no sound card " + std::to_string(index) + " that can record (" +
                 std::to_string(names.size()) + " listed; see --list-cards)";
        return false;
    }
    HRESULT hr = dest_->PhyDevMapSet(LONG(index));
    if (FAILED(hr))
        return Failed(hr, "cannot choose sound card " + std::to_string(index));
    return true;
}

bool InjectionHost::Play(const std::string& path) {
    std::u16string wide = Wide(path);
    BSTR name = SysAllocString(wide.c_str());
    HRESULT hr = dest_->Play(name);
    SysFreeString(name);
    if (FAILED(hr))
        return Failed(hr, "cannot play " + path);
    return true;
}

bool InjectionHost::LoadImage(const std::string& path) {
    HRESULT hr = S_OK;
    if (!image_)
        hr = CoCreateInstance(CLSID_MemoryFile, nullptr, CLSCTX_INPROC_SERVER, IID_IMemoryFile,
                              reinterpret_cast<void**>(&image_));
    if (FAILED(hr))
        return Failed(hr, "cannot create a MemoryFile");
    std::u16string wide = Wide(path);
    BSTR name = SysAllocString(wide.c_str());
    hr = image_->Load(name);
    SysFreeString(name);
    imagePath_ = path;
    if (FAILED(hr))
        return Failed(hr, "cannot load " + path + " into memory");
    return true;
}

bool InjectionHost::PlayImage() {
    LONG_PTR address = 0;
    LONG size = 0;
    if (image_) {
        image_->get_MemoryAddress(&address);
        image_->get_MemorySize(&size);
    }
    if (address == 0) {
        error_ = "no file loaded into memory";
        return false;
    }
    HRESULT hr = dest_->PlayFromMemory(address, INT(size));
    if (FAILED(hr))
        return Failed(hr, "cannot play " + imagePath_ + " from memory");
    return true;
}

bool InjectionHost::streaming() {
    VARIANT_BOOL value = VARIANT_FALSE;
    return dest_ && SUCCEEDED(dest_->get_IsStreaming(&value)) && value != VARIANT_FALSE;
}

HRESULT InjectionHost::QueryInterface(REFIID iid, void** ppv) {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, DIID__IIVirtualDevDestEvents)) {
        AddRef();
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT InjectionHost::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

void InjectionHost::StreamStarted() {
    IWAVEFORMATEX* format = nullptr;
    LONG rate = 0, bits = 0, channels = 0;
    if (SUCCEEDED(dest_->get_WaveFormat(&format)) && format) {
        format->get_SamplesPerSec(&rate);
        format->get_BitsPerSample(&bits);
        format->get_Channels(&channels);
        format->Release();
    }
    if (started)
        started(uint32_t(rate), uint16_t(bits), uint16_t(channels));
}

HRESULT InjectionHost::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                              EXCEPINFO*, UINT*) {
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
        if (request && params->cArgs == 2)
            request(reinterpret_cast<uint8_t*>(AddressArgument(params->rgvarg[0])),
                    uint32_t(params->rgvarg[1].lVal));
        break;
    case 5:
        if (playEnded)
            playEnded();
        break;
    default:
        break;
    }
    return S_OK;
}
