// The shapes that other builds and modules rely on: structure layouts and the
// order of every interface's function table.
#include <platform/mmdeviceapi.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

// The function-table slot of a virtual method, from its member pointer: in
// the ABI of our compilers that holds 1 plus the slot's byte offset.
template <class Method> size_t Slot(Method method) {
    // Mirrors the two words of a member pointer. The adjustment is there just to make the size
    // right; the slot comes from the first word alone.
    struct {
        uintptr_t offsetPlusOne;
        ptrdiff_t adjustment;
    } raw;
    // Stops the build where member pointers have another size, since the copy below would then
    // read the wrong bytes.
    static_assert(sizeof raw == sizeof method);
    std::memcpy(&raw, &method, sizeof raw);
    // With 8-byte pointers the third method lies at offset 16, so the word holds 17 and (17 - 1) /
    // 8 gives slot 2. This works for virtual methods only; for others the word is a code address.
    return (raw.offsetPlusOne - 1) / sizeof(void*);
}

// The expected sizes assume 8-byte pointers. PROPVARIANT has 8 bytes of type and reserved words
// before its 16-byte union, so its values start at 8. In a blob a 4-byte size and 4 bytes of
// padding come first, which puts the data pointer at 8 + 8 = 16.
TEST(ComLayout, StructuresHaveThePublishedShape) {
    EXPECT_EQ(sizeof(GUID), 16u);
    EXPECT_EQ(offsetof(GUID, Data4), 8u);
    EXPECT_EQ(sizeof(PROPERTYKEY), 20u);
    EXPECT_EQ(offsetof(PROPERTYKEY, pid), 16u);
    EXPECT_EQ(sizeof(PROPVARIANT), 24u);
    EXPECT_EQ(alignof(PROPVARIANT), 8u);
    EXPECT_EQ(offsetof(PROPVARIANT, pwszVal), 8u);
    EXPECT_EQ(offsetof(PROPVARIANT, blob.pBlobData), 16u);
    EXPECT_EQ(sizeof(IUnknown), sizeof(void*)) << "a function table and nothing else";
}

// Callers built elsewhere call by slot number, so adding, removing or moving a method in an
// interface would send them to the wrong function. The three IUnknown methods take slots 0 to 2,
// so each interface's own methods start at 3.
TEST(ComLayout, FunctionTablesFollowThePublishedOrder) {
    struct Case {
        const char* method;
        size_t slot;
        size_t expected;
    };
    const Case cases[] = {
        {"QueryInterface", Slot(&IUnknown::QueryInterface), 0},
        {"AddRef", Slot(&IUnknown::AddRef), 1},
        {"Release", Slot(&IUnknown::Release), 2},
        {"IPropertyStore::GetCount", Slot(&IPropertyStore::GetCount), 3},
        {"IPropertyStore::GetAt", Slot(&IPropertyStore::GetAt), 4},
        {"IPropertyStore::GetValue", Slot(&IPropertyStore::GetValue), 5},
        {"IPropertyStore::SetValue", Slot(&IPropertyStore::SetValue), 6},
        {"IPropertyStore::Commit", Slot(&IPropertyStore::Commit), 7},
        {"EnumAudioEndpoints", Slot(&IMMDeviceEnumerator::EnumAudioEndpoints), 3},
        {"GetDefaultAudioEndpoint", Slot(&IMMDeviceEnumerator::GetDefaultAudioEndpoint), 4},
        {"GetDevice", Slot(&IMMDeviceEnumerator::GetDevice), 5},
        {"RegisterEndpointNotificationCallback",
         Slot(&IMMDeviceEnumerator::RegisterEndpointNotificationCallback), 6},
        {"UnregisterEndpointNotificationCallback",
         Slot(&IMMDeviceEnumerator::UnregisterEndpointNotificationCallback), 7},
        {"IMMDeviceCollection::GetCount", Slot(&IMMDeviceCollection::GetCount), 3},
        {"IMMDeviceCollection::Item", Slot(&IMMDeviceCollection::Item), 4},
        {"Activate", Slot(&IMMDevice::Activate), 3},
        {"OpenPropertyStore", Slot(&IMMDevice::OpenPropertyStore), 4},
        {"GetId", Slot(&IMMDevice::GetId), 5},
        {"GetState", Slot(&IMMDevice::GetState), 6},
        {"OnDeviceStateChanged", Slot(&IMMNotificationClient::OnDeviceStateChanged), 3},
        {"OnDeviceAdded", Slot(&IMMNotificationClient::OnDeviceAdded), 4},
        {"OnDeviceRemoved", Slot(&IMMNotificationClient::OnDeviceRemoved), 5},
        {"OnDefaultDeviceChanged", Slot(&IMMNotificationClient::OnDefaultDeviceChanged), 6},
        {"OnPropertyValueChanged", Slot(&IMMNotificationClient::OnPropertyValueChanged), 7},
    };
    // The expectation does not stop the loop, so one run names every method that has moved.
    for (const Case& c : cases)
        EXPECT_EQ(c.slot, c.expected) << c.method;
}

} // namespace
