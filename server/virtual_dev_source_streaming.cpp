// The capture members of VirtualDevSource: the link to the driver, the
// worker, recording to a file, the sound card members and the receivers.
// They come with the capture issues; until then each answers E_NOTIMPL.
#include "virtual_dev_source.h"

namespace tolvane {

HRESULT CVirtualDevSource::get_Connected(VARIANT_BOOL*) {
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::put_Connected(VARIANT_BOOL) {
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::SetReDirect(LONG_PTR, LONG_PTR) {
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::put_Destination(IUnknown*) {
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::get_ReadStream(VARIANT*) {
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::AboutBox() {
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::get_IsStreaming(VARIANT_BOOL*) {
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::Record(BSTR) {
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::get_PhyDevCount(LONG*) {
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::PhyDevMapSet(LONG) {
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::PhyDevGetName(LONG, BSTR*) {
    return E_NOTIMPL;
}

} // namespace tolvane
