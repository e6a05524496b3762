// Audio endpoints: the enumerator that CoCreateInstance makes for
// CLSID_MMDeviceEnumerator, its collections and devices. Every sound card of
// the inventory has a render endpoint if it can play and a capture endpoint if
// it can record; an inactive card's endpoints are DEVICE_STATE_DISABLED.
#pragma once

#include <platform/com.h>
#include <platform/errors.h>
#include <platform/propsys.h>

#define E_NOTFOUND HRESULT_FROM_WIN32(ERROR_NOT_FOUND)

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2, EDataFlow_enum_count = 3 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2, ERole_enum_count = 3 };

#define DEVICE_STATE_ACTIVE 0x00000001
#define DEVICE_STATE_DISABLED 0x00000002
#define DEVICE_STATE_NOTPRESENT 0x00000004
#define DEVICE_STATE_UNPLUGGED 0x00000008
#define DEVICE_STATEMASK_ALL 0x0000000F

// The endpoint's name, VT_LPWSTR; VT_EMPTY for a card without a text name.
inline constexpr PROPERTYKEY PKEY_Device_FriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

struct IMMNotificationClient : public IUnknown {
    virtual HRESULT OnDeviceStateChanged(LPCWSTR pwstrDeviceId, DWORD dwNewState) = 0;
    virtual HRESULT OnDeviceAdded(LPCWSTR pwstrDeviceId) = 0;
    virtual HRESULT OnDeviceRemoved(LPCWSTR pwstrDeviceId) = 0;
    virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role,
                                           LPCWSTR pwstrDefaultDeviceId) = 0;
    virtual HRESULT OnPropertyValueChanged(LPCWSTR pwstrDeviceId, const PROPERTYKEY key) = 0;
};

struct IMMDevice : public IUnknown {
    // No interface can be activated on these endpoints: E_NOINTERFACE.
    virtual HRESULT Activate(REFIID iid, DWORD dwClsCtx, PROPVARIANT* pActivationParams,
                             void** ppInterface) = 0;
    // STGM_READ only; the store holds the card's values as they were when the
    // endpoint was listed.
    virtual HRESULT OpenPropertyStore(DWORD stgmAccess, IPropertyStore** ppProperties) = 0;
    // The caller frees the identifier with CoTaskMemFree.
    virtual HRESULT GetId(LPWSTR* ppstrId) = 0;
    virtual HRESULT GetState(DWORD* pdwState) = 0;
};

struct IMMDeviceCollection : public IUnknown {
    virtual HRESULT GetCount(UINT* pcDevices) = 0;
    virtual HRESULT Item(UINT nDevice, IMMDevice** ppDevice) = 0;
};

// Endpoints are listed card by card in inventory order, a card's render
// endpoint before its capture endpoint. The default endpoint of a direction
// is the first active one, whatever the role. Clients of notifications are
// accepted but never called, since nothing watches the inventory for
// changes; the enumerator keeps no reference on them.
struct IMMDeviceEnumerator : public IUnknown {
    virtual HRESULT EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask,
                                       IMMDeviceCollection** ppDevices) = 0;
    virtual HRESULT GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role,
                                            IMMDevice** ppEndpoint) = 0;
    virtual HRESULT GetDevice(LPCWSTR pwstrId, IMMDevice** ppDevice) = 0;
    virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) = 0;
    virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) = 0;
};

inline constexpr CLSID CLSID_MMDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
inline constexpr IID IID_IMMDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
inline constexpr IID IID_IMMDevice = {
    0xD666063F, 0x1587, 0x4E43, {0x81, 0xF1, 0xB9, 0x48, 0xE8, 0x07, 0x36, 0x3F}};
inline constexpr IID IID_IMMDeviceCollection = {
    0x0BD7A1BE, 0x7A1A, 0x44DB, {0x83, 0x97, 0xCC, 0x53, 0x92, 0x38, 0x7B, 0x5E}};
inline constexpr IID IID_IMMNotificationClient = {
    0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
