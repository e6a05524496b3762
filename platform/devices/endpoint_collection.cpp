/*
 * Serves a fixed list of endpoints by count and index. NewEndpointCollection moves the list into
 * the object, and Item makes a new device object from the chosen entry at each call, so asking
 * twice for one index gives two separate objects.
 */
#include "com/object.h"
#include "devices/endpoint_objects.h"

namespace platform::devices {
namespace {

class EndpointCollection final
    : public com::Object<EndpointCollection, IMMDeviceCollection, IID_IMMDeviceCollection> {
public:
    explicit EndpointCollection(std::vector<Endpoint> endpoints)
        : endpoints_(std::move(endpoints)) {}

    HRESULT GetCount(UINT* pcDevices) override {
        if (!pcDevices)
            return E_POINTER;
        *pcDevices = UINT(endpoints_.size());
        return S_OK;
    }

    HRESULT Item(UINT nDevice, IMMDevice** ppDevice) override {
        if (!ppDevice)
            return E_POINTER;
        *ppDevice = nullptr;
        // Valid indexes run from 0 to the count less one; an empty collection refuses every index.
        if (nDevice >= endpoints_.size())
            return E_INVALIDARG;
        return NewEndpointDevice(endpoints_[nDevice], ppDevice);
    }

private:
    // Const after construction, so concurrent calls can read it without a lock.
    const std::vector<Endpoint> endpoints_;
};

} // namespace

HRESULT NewEndpointCollection(std::vector<Endpoint> endpoints, IMMDeviceCollection** out) {
    return ComEntry([&] {
        return com::HandOut(new EndpointCollection(std::move(endpoints)), IID_IMMDeviceCollection,
                            reinterpret_cast<void**>(out));
    });
}

} // namespace platform::devices
