/*
 * Creates the wave-format object through COM, holds one reference to it for the state's lifetime
 * and lends further references to callers. Creation can fail without failing construction, so
 * waveFormat may be null and is tested before each later use.
 */
#include "stream_object_state.h"

#include "wave_format.h"

#include <platform/trace.h>

namespace tolvane {

StreamObjectState::StreamObjectState() {
    HRESULT hr = CoCreateInstance(CLSID_CoWAVEFORMATEX, nullptr, CLSCTX_ALL, IID_IWAVEFORMATEX,
                                  reinterpret_cast<void**>(&waveFormat));
    if (FAILED(hr)) {
        waveFormat = nullptr;
        PLATFORM_TRACE(server, "report: no wave format object (%#x), a message box", unsigned(hr));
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

// S_OK does not promise an object: callers must check for null, and must release what they get.
HRESULT StreamObjectState::GetWaveFormat(IWAVEFORMATEX** format) const {
    if (!format)
        return E_INVALIDARG;
    *format = waveFormat;
    if (waveFormat)
        waveFormat->AddRef();
    return S_OK;
}

} // namespace tolvane
