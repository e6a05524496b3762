// An endpoint's property store: read-only, holding the friendly name when the
// card has one.
#include "com/object.h"
#include "devices/endpoint_objects.h"

namespace platform::devices {
namespace {

// The name alone decides what the store holds: an empty one means no properties, any other exactly
// one. GetCount, GetAt and GetValue all test it the same way and must stay in step.
class EndpointProperties final
    : public com::Object<EndpointProperties, IPropertyStore, IID_IPropertyStore> {
public:
    explicit EndpointProperties(std::string name) : name_(std::move(name)) {}

    HRESULT GetCount(DWORD* cProps) override {
        if (!cProps)
            return E_POINTER;
        *cProps = name_.empty() ? 0 : 1;
        return S_OK;
    }

    HRESULT GetAt(DWORD iProp, PROPERTYKEY* pkey) override {
        if (!pkey)
            return E_POINTER;
        // Index 0 is the only valid one, and only when there is a name.
        if (name_.empty() || iProp != 0)
            return E_INVALIDARG;
        *pkey = PKEY_Device_FriendlyName;
        return S_OK;
    }

    // A property the store does not hold is VT_EMPTY, not an error.
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override {
        if (!pv)
            return E_POINTER;
        // Initialised before anything can return, so a missing property and a failed allocation
        // both leave the caller a VT_EMPTY value.
        PropVariantInit(pv);
        // A property key is a pair, so both the format identifier and the number must match.
        if (name_.empty() || !IsEqualGUID(key.fmtid, PKEY_Device_FriendlyName.fmtid) ||
            key.pid != PKEY_Device_FriendlyName.pid)
            return S_OK;
        pv->pwszVal = TaskString(name_);
        if (!pv->pwszVal)
            return E_OUTOFMEMORY;
        // The type is set only once the string exists; from then on PropVariantClear by the caller
        // frees it.
        pv->vt = VT_LPWSTR;
        return S_OK;
    }

    HRESULT SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
    HRESULT Commit() override { return STG_E_ACCESSDENIED; }

private:
    const std::string name_;
};

} // namespace

HRESULT NewEndpointProperties(const Endpoint& endpoint, IPropertyStore** out) {
    return ComEntry([&] {
        // Only the name is copied from the endpoint; the store needs nothing else.
        return com::HandOut(new EndpointProperties(endpoint.name), IID_IPropertyStore,
                            reinterpret_cast<void**>(out));
    });
}

} // namespace platform::devices
