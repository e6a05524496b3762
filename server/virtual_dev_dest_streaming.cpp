// The injection members of VirtualDevDest: the link to the driver, the
// worker, WriteStream, playing files and memory, the sound card members and
// the receivers. They come with the injection issues; until then each
// answers E_NOTIMPL.
#include "virtual_dev_dest.h"

namespace tolvane {

HRESULT CIVirtualDevDest::get_Connected(VARIANT_BOOL*) {
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::put_Connected(VARIANT_BOOL) {
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::SetDestination(LONG_PTR, LONG_PTR, IUnknown*) {
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::WriteStream(VARIANT, LONG*) {
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::Play(BSTR) {
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::PlayFromMemory(LONG_PTR, INT) {
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::AboutBox() {
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::get_IsStreaming(VARIANT_BOOL*) {
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::get_MicMute(VARIANT_BOOL*) {
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::put_MicMute(VARIANT_BOOL) {
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::get_PhyDevCount(LONG*) {
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::PhyDevGetName(LONG, BSTR*) {
    return E_NOTIMPL;
}

HRESULT CIVirtualDevDest::PhyDevMapSet(LONG) {
    return E_NOTIMPL;
}

} // namespace tolvane
