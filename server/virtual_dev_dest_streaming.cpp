// The injection members of VirtualDevDest: the link to the driver, the
// worker, WriteStream, playing files and memory, the sound card members and
// the receivers. They come with the injection issues; until then each
// answers E_NOTIMPL.
#include "virtual_dev_dest.h"

#include <platform/trace.h>

namespace tolvane {

HRESULT CIVirtualDevDest::get_Connected(VARIANT_BOOL*) {
    PLATFORM_FIXME(server, "VirtualDevDest.get_Connected is not built yet");
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::put_Connected(VARIANT_BOOL) {
    PLATFORM_FIXME(server, "VirtualDevDest.put_Connected is not built yet");
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::SetDestination(LONG_PTR, LONG_PTR, IUnknown*) {
    PLATFORM_FIXME(server, "VirtualDevDest.SetDestination is not built yet");
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::WriteStream(VARIANT, LONG*) {
    PLATFORM_FIXME(server, "VirtualDevDest.WriteStream is not built yet");
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::Play(BSTR) {
    PLATFORM_FIXME(server, "VirtualDevDest.Play is not built yet");
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::PlayFromMemory(LONG_PTR, INT) {
    PLATFORM_FIXME(server, "VirtualDevDest.PlayFromMemory is not built yet");
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::AboutBox() {
    PLATFORM_FIXME(server, "VirtualDevDest.AboutBox is not built yet");
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::get_IsStreaming(VARIANT_BOOL*) {
    PLATFORM_FIXME(server, "VirtualDevDest.get_IsStreaming is not built yet");
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::get_MicMute(VARIANT_BOOL*) {
    PLATFORM_FIXME(server, "VirtualDevDest.get_MicMute is not built yet");
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::put_MicMute(VARIANT_BOOL) {
    PLATFORM_FIXME(server, "VirtualDevDest.put_MicMute is not built yet");
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::get_PhyDevCount(LONG*) {
    PLATFORM_FIXME(server, "VirtualDevDest.get_PhyDevCount is not built yet");
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::PhyDevGetName(LONG, BSTR*) {
    PLATFORM_FIXME(server, "VirtualDevDest.PhyDevGetName is not built yet");
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::PhyDevMapSet(LONG) {
    PLATFORM_FIXME(server, "VirtualDevDest.PhyDevMapSet is not built yet");
    return E_NOTIMPL;
}

} // namespace tolvane
