// The capture members of VirtualDevSource: the link to the driver, the
// worker, recording to a file, the sound card members and the receivers.
// They come with the capture issues; until then each answers E_NOTIMPL.
#include "virtual_dev_source.h"

#include <platform/trace.h>

namespace tolvane {

HRESULT CVirtualDevSource::get_Connected(VARIANT_BOOL*) {
    PLATFORM_FIXME(server, "VirtualDevSource.get_Connected is not built yet");
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::put_Connected(VARIANT_BOOL) {
    PLATFORM_FIXME(server, "VirtualDevSource.put_Connected is not built yet");
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::SetReDirect(LONG_PTR, LONG_PTR) {
    PLATFORM_FIXME(server, "VirtualDevSource.SetReDirect is not built yet");
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::put_Destination(IUnknown*) {
    PLATFORM_FIXME(server, "VirtualDevSource.put_Destination is not built yet");
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::get_ReadStream(VARIANT*) {
    PLATFORM_FIXME(server, "VirtualDevSource.get_ReadStream is not built yet");
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::AboutBox() {
    PLATFORM_FIXME(server, "VirtualDevSource.AboutBox is not built yet");
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::get_IsStreaming(VARIANT_BOOL*) {
    PLATFORM_FIXME(server, "VirtualDevSource.get_IsStreaming is not built yet");
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::Record(BSTR) {
    PLATFORM_FIXME(server, "VirtualDevSource.Record is not built yet");
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::get_PhyDevCount(LONG*) {
    PLATFORM_FIXME(server, "VirtualDevSource.get_PhyDevCount is not built yet");
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::PhyDevMapSet(LONG) {
    PLATFORM_FIXME(server, "VirtualDevSource.PhyDevMapSet is not built yet");
    return E_NOTIMPL;
}

HRESULT CVirtualDevSource::PhyDevGetName(LONG, BSTR*) {
    PLATFORM_FIXME(server, "VirtualDevSource.PhyDevGetName is not built yet");
    return E_NOTIMPL;
}

} // namespace tolvane
