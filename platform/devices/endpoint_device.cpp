/*
 * Presents one endpoint as a device: its identifier, its state and a property store with its name.
 * NewEndpointDevice copies the endpoint into the object, and every method answers from that copy
 * without going back to the inventory.
 */
#include "com/object.h"
#include "devices/endpoint_objects.h"

namespace platform::devices {
namespace {

class EndpointDevice final : public com::Object<EndpointDevice, IMMDevice, IID_IMMDevice> {
public:
    explicit EndpointDevice(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

    HRESULT Activate(REFIID, DWORD, PROPVARIANT*, void** ppInterface) override {
        if (!ppInterface)
            return E_POINTER;
        *ppInterface = nullptr;
        // No interface can be activated on the device, whatever is asked for; the caller's pointer
        // is already null by now.
        return E_NOINTERFACE;
    }

    HRESULT OpenPropertyStore(DWORD stgmAccess, IPropertyStore** ppProperties) override {
        if (!ppProperties)
            return E_POINTER;
        *ppProperties = nullptr;
        // The two known write modes get an access error, to tell them apart from a value that is
        // no access mode at all.
        if (stgmAccess == STGM_WRITE || stgmAccess == STGM_READWRITE)
            return E_ACCESSDENIED;
        if (stgmAccess != STGM_READ)
            return E_INVALIDARG;
        return NewEndpointProperties(endpoint_, ppProperties);
    }

    // The string comes from the task allocator, and the caller frees it with CoTaskMemFree.
    HRESULT GetId(LPWSTR* ppstrId) override {
        if (!ppstrId)
            return E_POINTER;
        *ppstrId = TaskString(endpoint_.id);
        return *ppstrId ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT GetState(DWORD* pdwState) override {
        if (!pdwState)
            return E_POINTER;
        *pdwState = endpoint_.state;
        return S_OK;
    }

private:
    // Const, so the state reported here stays that of the moment the endpoint was read.
    const Endpoint endpoint_;
};

} // namespace

HRESULT NewEndpointDevice(const Endpoint& endpoint, IMMDevice** out) {
    return ComEntry([&] {
        return com::HandOut(new EndpointDevice(endpoint), IID_IMMDevice,
                            reinterpret_cast<void**>(out));
    });
}

} // namespace platform::devices
