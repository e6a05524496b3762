#include <vcapture/injection_host.h>

InjectionHost::InjectionHost()
    : ObjectHost({u"Quembrisk.IVirtualDevDest", "VirtualDevDest", IID_IVirtualDevDest,
                  DIID__IIVirtualDevDestEvents, "record"}) {}

InjectionHost::~InjectionHost() {
    Finish();
}

bool InjectionHost::Connect(STREAM_MODE mode, bool mixWithInput, long leadMs) {
    HRESULT hr = object_->put_MicMute(mixWithInput ? VARIANT_FALSE : VARIANT_TRUE);
    if (FAILED(hr))
        return Failed(hr, "cannot set MicMute");
    if (!lead_)
        hr = object_->QueryInterface(IID_IInjectionLead, reinterpret_cast<void**>(&lead_));
    if (SUCCEEDED(hr))
        hr = lead_->put_Lead(LONG(leadMs)); // 0 too: an object used again gets its default back
    if (FAILED(hr) && leadMs > 0)
        return Failed(hr, "cannot set the lead");
    return ConnectObject(mode, "Unable to connect to Virtual Driver.");
}

void InjectionHost::Finish() {
    if (lead_)
        lead_->Release();
    lead_ = nullptr;
    ReleaseObject(); // the worker has ended: nothing reads the image any more
    if (image_)
        image_->Release();
    image_ = nullptr;
    imagePath_.clear();
}

bool InjectionHost::Play(const std::string& path) {
    HRESULT hr = object_->Play(ComString(path));
    if (FAILED(hr))
        return Failed(hr, "cannot play " + path);
    return true;
}

bool InjectionHost::LoadImage(const std::string& path) {
    HRESULT hr = S_OK;
    // A later load reuses the same MemoryFile.
    if (!image_)
        hr = CoCreateInstance(CLSID_MemoryFile, nullptr, CLSCTX_INPROC_SERVER, IID_IMemoryFile,
                              reinterpret_cast<void**>(&image_));
    if (FAILED(hr))
        return Failed(hr, "cannot create a MemoryFile");
    hr = image_->Load(ComString(path));
    imagePath_ = path;
    if (FAILED(hr))
        return Failed(hr, "cannot load " + path + " into memory");
    return true;
}

bool InjectionHost::PlayImage() {
    LONG_PTR address = 0;
    LONG size = 0;
    // Without an image, address stays 0 and the check below refuses to play.
    if (image_) {
        image_->get_MemoryAddress(&address);
        image_->get_MemorySize(&size);
    }
    if (address == 0) {
        error_ = "no file loaded into memory";
        return false;
    }
    HRESULT hr = object_->PlayFromMemory(address, INT(size));
    if (FAILED(hr))
        return Failed(hr, "cannot play " + imagePath_ + " from memory");
    return true;
}

void InjectionHost::OnEvent(DISPID id, const DISPPARAMS& params) {
    // DISPPARAMS holds arguments in reverse order, so rgvarg[0] is the address and rgvarg[1] the
    // size.
    if (id == 4 && request && params.cArgs == 2) // OnStreamDataRequest(cbSize, pDataAddr)
        request(reinterpret_cast<uint8_t*>(Address(params.rgvarg[0])),
                uint32_t(params.rgvarg[1].lVal));
    if (id == 5 && playEnded) // OnPlayEnd
        playEnded();
}
