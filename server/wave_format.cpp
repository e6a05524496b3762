/*
 * Holds one wave format record in a heap block and serves its fields as properties. The first
 * successful put_Address sizes and allocates the block; later ones overwrite its header in place,
 * so an address taken from get_Address stays valid until FinalRelease. The field getters copy the
 * header afresh through Read, so a change written straight into the block shows in the next get.
 */
#include "wave_format.h"

#include <platform/trace.h>

#include <cstring>
#include <new>

namespace tolvane {

void CWAVEFORMATEX::FinalRelease() {
    delete[] format_;
    format_ = nullptr;
}

WAVEFORMATEX CWAVEFORMATEX::Read() const {
    WAVEFORMATEX record{};
    if (format_)
        std::memcpy(&record, format_, kWaveFormatSize);
    return record;
}

HRESULT CWAVEFORMATEX::get_FormatTag(LONG* pVal) {
    PLATFORM_TRACE(server, "CoWAVEFORMATEX.get_FormatTag(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = Read().wFormatTag;
    return S_OK;
}

HRESULT CWAVEFORMATEX::get_Channels(LONG* pVal) {
    PLATFORM_TRACE(server, "CoWAVEFORMATEX.get_Channels(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = Read().nChannels;
    return S_OK;
}

// The unsigned 32-bit rate comes back as a signed LONG: 44100 is unchanged, but 0x80000000 or more
// reads as negative.
HRESULT CWAVEFORMATEX::get_SamplesPerSec(LONG* pVal) {
    PLATFORM_TRACE(server, "CoWAVEFORMATEX.get_SamplesPerSec(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = LONG(Read().nSamplesPerSec);
    return S_OK;
}

HRESULT CWAVEFORMATEX::get_AvgBytesPerSec(LONG* pVal) {
    PLATFORM_TRACE(server, "CoWAVEFORMATEX.get_AvgBytesPerSec(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = LONG(Read().nAvgBytesPerSec);
    return S_OK;
}

HRESULT CWAVEFORMATEX::get_BlockAlign(LONG* pVal) {
    PLATFORM_TRACE(server, "CoWAVEFORMATEX.get_BlockAlign(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = Read().nBlockAlign;
    return S_OK;
}

HRESULT CWAVEFORMATEX::get_BitsPerSample(LONG* pVal) {
    PLATFORM_TRACE(server, "CoWAVEFORMATEX.get_BitsPerSample(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = Read().wBitsPerSample;
    return S_OK;
}

// Hands out the block itself, not a copy. This object still owns it, so the caller must not free
// it.
HRESULT CWAVEFORMATEX::get_Address(LONG_PTR* pVal) {
    PLATFORM_TRACE(server, "CoWAVEFORMATEX.get_Address(%p)", static_cast<void*>(pVal));
    if (!pVal)
        return E_INVALIDARG;
    *pVal = reinterpret_cast<LONG_PTR>(format_);
    return S_OK;
}

HRESULT CWAVEFORMATEX::put_Address(LONG_PTR newVal) {
    PLATFORM_TRACE(server, "CoWAVEFORMATEX.put_Address(%#lx)", static_cast<unsigned long>(newVal));
    const BYTE* source = reinterpret_cast<const BYTE*>(newVal);
    if (!source)
        return E_INVALIDARG;
    // The header is copied out first because its cbSize decides how many bytes to allocate and
    // copy.
    WAVEFORMATEX given{};
    std::memcpy(&given, source, kWaveFormatSize);
    if (!format_) {
        format_ = new (std::nothrow) BYTE[kWaveFormatSize + given.cbSize];
        if (!format_)
            return E_OUTOFMEMORY;
        extra_ = given.cbSize;
        std::memcpy(format_, source, kWaveFormatSize + given.cbSize);
        return S_OK;
    }
    // The record keeps its address and its room: the extra bytes stay as
    // they were, and cbSize never claims more of them than there is room for.
    std::memcpy(format_, source, kWaveFormatSize);
    // For example, a first record with cbSize 4 gets 22 bytes; a later one claiming 10 is stored
    // with cbSize 4.
    if (given.cbSize > extra_) {
        WORD held = WORD(extra_);
        std::memcpy(format_ + offsetof(WAVEFORMATEX, cbSize), &held, sizeof held);
    }
    return S_OK;
}

} // namespace tolvane
