// GetAllDev: the real sound cards that can serve a virtual device, from the
// device interfaces (systems before version 6) or the audio endpoints.
#include "card_choice.h"
#include "process_state.h"
#include "real_driver.h"

#include <platform/mmdeviceapi.h>
#include <platform/setupapi.h>
#include <platform/wave.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace morlenk {
namespace {

constexpr size_t kPathUnits = 255; // a device path as UTF-16, terminator included

// Text cut to fit a field of size bytes with its terminator, never inside a
// multi-byte character.
void CopyCut(char* field, size_t size, const std::string& text) {
    size_t length = std::min(text.size(), size - 1);
    while (length > 0 && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    memcpy(field, text.data(), length);
    field[length] = '\0';
}

// Appends entries at the end of a list as they are found.
class ListBuilder {
public:
    void Append(const std::string& name, const std::string& path, int32_t caps) {
        SoundCardEntry* entry = NewEntry();
        if (!entry)
            return;
        CopyCut(entry->friendlyName, sizeof entry->friendlyName, name);
        memcpy(entry->devicePath, path.c_str(), path.size() + 1);
        entry->caps = caps;
        *tail_ = entry;
        tail_ = &entry->next;
    }
    SoundCardEntry* Take() { return head_; }

private:
    SoundCardEntry* head_ = nullptr;
    SoundCardEntry** tail_ = &head_;
};

std::string Numbered(int number) {
    char name[32];
    snprintf(name, sizeof name, "Audio Device %d", number);
    return name;
}

// The path as the real driver takes it; empty when it does not fit.
std::u16string WidePath(const char* path, UINT codePage) {
    WCHAR wide[kPathUnits];
    int units = MultiByteToWideChar(codePage, 0, path, -1, wide, int(kPathUnits));
    return units > 0 ? std::u16string(wide) : std::u16string();
}

void ListDeviceInterfaces(ListBuilder& list) {
    CLSID audio{};
    CLSIDFromString(u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}", &audio);
    HDEVINFO set = SetupDiGetClassDevsA(&audio, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return;
    // The detail buffer of 1,024 bytes; its size field is that of the
    // structure in this build (8 bytes on 64-bit systems).
    alignas(8) char buffer[1024] = {};
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interface {};
        interface.cbSize = sizeof interface;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &audio, index, &interface))
            break;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &interface, detail, sizeof buffer, nullptr,
                                              nullptr))
            break;
        if (!(interface.Flags & SPINT_ACTIVE))
            continue;
        std::string name;
        HKEY key =
            SetupDiOpenDeviceInterfaceRegKey(set, &interface, 0, KEY_QUERY_VALUE | KEY_SET_VALUE);
        if (key != INVALID_HANDLE_VALUE) {
            char text[260] = {};
            DWORD size = sizeof text - 1, type = 0;
            if (RegQueryValueExA(key, "FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(text),
                                 &size) == ERROR_SUCCESS &&
                (type == REG_SZ || type == REG_EXPAND_SZ)) {
                name = text;
                std::string line = "\n" + name + "\t" + detail->DevicePath;
                OutputDebugStringA(line.c_str());
            }
            RegCloseKey(key);
        }
        std::string path = detail->DevicePath;
        std::u16string wide = WidePath(path.c_str(), CP_ACP);
        // A path that does not fit its field could not name the card again.
        if (wide.empty() || path.size() >= sizeof SoundCardEntry::devicePath)
            continue;
        int32_t caps = ProbeCard(wide.c_str());
        if (caps == 0)
            continue;
        list.Append(name.empty() ? Numbered(int(index) + 1) : name, path, caps);
    }
    SetupDiDestroyDeviceInfoList(set);
}

// Releases a COM interface pointer if it is held.
template <class T> void Release(T*& object) {
    if (object)
        object->Release();
    object = nullptr;
}

// The endpoint's name in the OEM code page, cut to 99 bytes; empty when the
// endpoint has no text name.
std::string EndpointName(const PROPVARIANT& value) {
    if (value.vt != VT_LPWSTR || !value.pwszVal)
        return {};
    int bytes = WideCharToMultiByte(CP_OEMCP, 0, value.pwszVal, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string name(size_t(bytes), '\0');
    WideCharToMultiByte(CP_OEMCP, 0, value.pwszVal, -1, name.data(), bytes, nullptr, nullptr);
    name.resize(strlen(name.c_str()));
    char cut[100];
    CopyCut(cut, sizeof cut, name);
    return cut;
}

void ListAudioEndpoints(ListBuilder& list) {
    // Balanced, so that the caller's thread is left as it was found: nothing
    // here keeps a COM object, and a caller that had not entered COM itself
    // would otherwise stay in an apartment it never asked for.
    HRESULT entered = CoInitialize(nullptr);
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDeviceCollection* collection = nullptr;
    UINT count = 0;
    bool failed =
        FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                                IID_IMMDeviceEnumerator, reinterpret_cast<void**>(&enumerator))) ||
        FAILED(enumerator->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, &collection)) ||
        FAILED(collection->GetCount(&count));
    for (UINT i = 0; !failed && i < count; ++i) {
        IMMDevice* device = nullptr;
        IPropertyStore* properties = nullptr;
        LPWSTR id = nullptr;
        PROPVARIANT name{};
        failed = FAILED(collection->Item(i, &device)) || FAILED(device->GetId(&id)) ||
                 FAILED(device->OpenPropertyStore(STGM_READ, &properties)) ||
                 FAILED(properties->GetValue(PKEY_Device_FriendlyName, &name));
        if (!failed) {
            std::string text = EndpointName(name);
            int32_t caps = ProbeCard(id);
            char path[sizeof SoundCardEntry::devicePath];
            int bytes =
                WideCharToMultiByte(CP_OEMCP, 0, id, -1, path, sizeof path, nullptr, nullptr);
            if (caps != 0 && bytes > 0)
                list.Append(text.empty() ? Numbered(int(count)) : text, path, caps);
        }
        CoTaskMemFree(id);
        PropVariantClear(&name);
        Release(properties);
        Release(device);
    }
    if (failed)
        printf("Error!\n");
    Release(collection);
    Release(enumerator);
    if (SUCCEEDED(entered))
        CoUninitialize();
}

} // namespace
} // namespace morlenk

using namespace morlenk;

PLATFORM_EXPORT SoundCardEntry* GetAllDev() {
    // The wave layer is asked about its devices first; the answers are not used.
    for (UINT device = 0, count = waveOutGetNumDevs(); device < count; ++device) {
        WAVEOUTCAPSA caps{};
        waveOutGetDevCapsA(device, &caps, sizeof caps);
    }
    for (UINT device = 0, count = waveInGetNumDevs(); device < count; ++device) {
        WAVEINCAPSA caps{};
        waveInGetDevCapsA(device, &caps, sizeof caps);
    }
    ListBuilder list;
    if (State().majorVersion < 6)
        ListDeviceInterfaces(list);
    else
        ListAudioEndpoints(list);
    return list.Take();
}
