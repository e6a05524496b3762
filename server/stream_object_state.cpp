/*
 * Keeps a stream mode and one reference to a wave-format object, taken at construction and
 * released at destruction. If creation fails the pointer stays null, and the methods that use it
 * later check for that.
 */
#include "stream_object_state.h"

#include "wave_format.h"

namespace tolvane {

StreamObjectState::StreamObjectState() {
    HRESULT hr = CoCreateInstance(CLSID_CoWAVEFORMATEX, nullptr, CLSCTX_ALL, IID_IWAVEFORMATEX,
                                  reinterpret_cast<void**>(&waveFormat));
    if (FAILED(hr)) {
        waveFormat = nullptr;
        MessageBoxA(nullptr, "Unable to create the Instance of IWAVEFORMATEX", "Morlenk Driver",
                    MB_ICONERROR);
        return;
    }
    const BYTE zero[kWaveFormatSize] = {};
    waveFormat->put_Address(reinterpret_cast<LONG_PTR>(zero));
}

StreamObjectState::~StreamObjectState() {
    if (waveFormat)
        waveFormat->Release();
}

HRESULT StreamObjectState::GetStreamMode(STREAM_MODE* mode) const {
    if (!mode)
        return E_INVALIDARG;
    *mode = STREAM_MODE(streamMode);
    return S_OK;
}

HRESULT StreamObjectState::SetStreamMode(STREAM_MODE mode) {
    streamMode = int32_t(mode);
    return S_OK;
}

HRESULT StreamObjectState::GetWaveFormat(IWAVEFORMATEX** format) const {
    if (!format)
        return E_INVALIDARG;
    *format = waveFormat;
    // The caller's reference is separate from the one the destructor releases; without an object
    // the result is null, yet still S_OK.
    if (waveFormat)
        waveFormat->AddRef();
    return S_OK;
}

} // namespace tolvane
