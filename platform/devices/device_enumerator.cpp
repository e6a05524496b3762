// The audio endpoint enumerator. It reads the inventory afresh at every call,
// so each list shows the cards as they are then.
#include "devices/device_enumerator.h"

#include "com/object.h"
#include "devices/endpoint_objects.h"

#include <cards/card_inventory.h>
#include <platform/kernel.h>
#include <platform/trace.h>

#include <algorithm>
#include <mutex>

namespace platform::devices {
namespace {

// The identifier as the inventory spells it; false when it is not text.
bool NarrowId(LPCWSTR id, std::string* narrow) {
    // The length of -1 takes in the terminator, so "abc" measures 4 bytes. This first call only
    // measures; the second one fills the buffer.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, id, -1, nullptr, 0, nullptr, nullptr);
    // Zero means the conversion failed. An empty id still measures 1 byte for its terminator, so
    // it passes and becomes an empty string.
    if (bytes <= 0)
        return false;
    narrow->resize(size_t(bytes));
    WideCharToMultiByte(CP_UTF8, 0, id, -1, narrow->data(), bytes, nullptr, nullptr);
    // Drops the terminator that the conversion wrote, which would otherwise count as part of the
    // id when it is compared.
    narrow->pop_back();
    return true;
}

// Each public method leaves the work to its Do counterpart and traces the result, so early error
// returns are traced as well. The list of clients is the only state kept between calls.
class DeviceEnumerator final
    : public com::Object<DeviceEnumerator, IMMDeviceEnumerator, IID_IMMDeviceEnumerator> {
public:
    HRESULT EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask,
                               IMMDeviceCollection** ppDevices) override {
        HRESULT result = DoEnumAudioEndpoints(dataFlow, dwStateMask, ppDevices);
        PLATFORM_TRACE(devices, "EnumAudioEndpoints flow %d states %#lx = %#x", int(dataFlow),
                       static_cast<unsigned long>(dwStateMask), unsigned(result));
        return result;
    }

    HRESULT GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role,
                                    IMMDevice** ppEndpoint) override {
        HRESULT result = DoGetDefaultAudioEndpoint(dataFlow, role, ppEndpoint);
        PLATFORM_TRACE(devices, "GetDefaultAudioEndpoint flow %d role %d = %#x", int(dataFlow),
                       int(role), unsigned(result));
        return result;
    }

    HRESULT GetDevice(LPCWSTR pwstrId, IMMDevice** ppDevice) override {
        HRESULT result = DoGetDevice(pwstrId, ppDevice);
        // Traces the address and not the text, because the id may be null here.
        PLATFORM_TRACE(devices, "GetDevice %p = %#x", static_cast<const void*>(pwstrId),
                       unsigned(result));
        return result;
    }

    HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) override {
        HRESULT result = DoRegisterEndpointNotificationCallback(pClient);
        PLATFORM_TRACE(devices, "RegisterEndpointNotificationCallback %p = %#x",
                       static_cast<void*>(pClient), unsigned(result));
        return result;
    }

    HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) override {
        HRESULT result = DoUnregisterEndpointNotificationCallback(pClient);
        PLATFORM_TRACE(devices, "UnregisterEndpointNotificationCallback %p = %#x",
                       static_cast<void*>(pClient), unsigned(result));
        return result;
    }

private:
    HRESULT DoEnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask,
                                 IMMDeviceCollection** ppDevices) {
        // The result pointer is checked and cleared before the other arguments, so a caller who
        // passes a bad flow or mask finds null there.
        if (!ppDevices)
            return E_POINTER;
        *ppDevices = nullptr;
        // Unknown state bits are refused, but a mask of 0 passes and gives an empty collection.
        if (dataFlow < eRender || dataFlow > eAll || (dwStateMask & ~DEVICE_STATEMASK_ALL))
            return E_INVALIDARG;
        return ComEntry([&] {
            std::vector<Endpoint> endpoints;
            if (HRESULT result = ReadEndpoints(&endpoints); FAILED(result))
                return result;
            // An endpoint stays only if both flow and state fit. For eCapture with
            // DEVICE_STATE_ACTIVE (1), a render endpoint goes by its flow, and an unplugged
            // capture endpoint (8) goes because 8 & 1 is 0. The order of the rest is kept.
            std::erase_if(endpoints, [&](const Endpoint& endpoint) {
                return (dataFlow != eAll && endpoint.flow != dataFlow) ||
                       !(endpoint.state & dwStateMask);
            });
            return NewEndpointCollection(std::move(endpoints), ppDevices);
        });
    }

    // The first active endpoint of the direction serves every role.
    HRESULT DoGetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** ppEndpoint) {
        if (!ppEndpoint)
            return E_POINTER;
        *ppEndpoint = nullptr;
        // eAll is refused, since a default needs one direction. The role is checked for range and
        // has no further influence.
        if ((dataFlow != eRender && dataFlow != eCapture) || role < eConsole ||
            role > eCommunications)
            return E_INVALIDARG;
        return Find(ppEndpoint, [&](const Endpoint& endpoint) {
            return endpoint.flow == dataFlow && endpoint.state == DEVICE_STATE_ACTIVE;
        });
    }

    HRESULT DoGetDevice(LPCWSTR pwstrId, IMMDevice** ppDevice) {
        if (!ppDevice)
            return E_POINTER;
        *ppDevice = nullptr;
        if (!pwstrId)
            return E_POINTER;
        return ComEntry([&] {
            std::string id;
            // An id that cannot be converted is reported like one that matches no endpoint.
            if (!NarrowId(pwstrId, &id))
                return E_NOTFOUND;
            // The state is not tested, so an endpoint that is listed but not active can be opened
            // by its id.
            return Find(ppDevice,
                        [&](const Endpoint& endpoint) { return cards::SamePath(endpoint.id, id); });
        });
    }

    HRESULT DoRegisterEndpointNotificationCallback(IMMNotificationClient* pClient) {
        if (!pClient)
            return E_POINTER;
        return ComEntry([&] {
            std::lock_guard lock(mutex_);
            // Duplicates are not filtered: a client registered twice has two entries and must be
            // unregistered twice.
            clients_.push_back(pClient);
            return S_OK;
        });
    }

    HRESULT DoUnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) {
        if (!pClient)
            return E_POINTER;
        // Held from the search to the erase, because a registration in between could move the
        // vector's storage and leave the iterator dangling.
        std::lock_guard lock(mutex_);
        auto found = std::find(clients_.begin(), clients_.end(), pClient);
        if (found == clients_.end())
            return E_NOTFOUND;
        clients_.erase(found);
        return S_OK;
    }

    // Makes a device of the first endpoint that matches, in the order ReadEndpoints gives. Callers
    // must have checked and cleared the out pointer.
    template <class Match> HRESULT Find(IMMDevice** out, Match match) {
        return ComEntry([&] {
            std::vector<Endpoint> endpoints;
            if (HRESULT result = ReadEndpoints(&endpoints); FAILED(result))
                return result;
            auto found = std::find_if(endpoints.begin(), endpoints.end(), match);
            if (found == endpoints.end())
                return E_NOTFOUND;
            // The endpoint found lives in the local vector and is gone once this lambda returns.
            return NewEndpointDevice(*found, out);
        });
    }

    // Guards clients_ alone; the endpoint queries share no state and do not take it.
    std::mutex mutex_;
    // Registered clients, held without a reference: nothing is ever sent to them.
    std::vector<IMMNotificationClient*> clients_;
};

} // namespace

HRESULT CreateDeviceEnumerator(IUnknown* outer, REFIID iid, void** object) {
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // Each call makes a separate enumerator with its own client list, so a client must be
    // unregistered through the enumerator it was registered with.
    return ComEntry([&] { return com::HandOut(new DeviceEnumerator, iid, object); });
}

} // namespace platform::devices
