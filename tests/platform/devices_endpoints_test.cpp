// The sound cards as audio endpoints, through the enumerator that
// CoCreateInstance makes. Every test ends with as many live objects as it
// began with, so an unbalanced reference fails it.
#include "devices_inventory.h"

#include "support/results.h"

#include "com/live_objects.h"

#include <platform/kernel.h>
#include <platform/mmdeviceapi.h>

#include <functional>

namespace devices_test {
namespace {

// Lists, finds and opens audio endpoints through IMMDeviceEnumerator and compares them with the
// card inventory of the base fixture. SetUp makes the enumerator, See flattens one device into a
// plain Seen value, List does that for a whole collection, and Render and Capture build the
// expected values from the cards. Narrow and Wide convert between the UTF-16 of the interfaces and
// UTF-8. The baseline has to be taken before the enumerator is made, because TearDown compares
// with it after the last release.
std::string Narrow(LPCWSTR text) {
    std::string narrow(1024, '\0');
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), int(narrow.size()),
                                    nullptr, nullptr);
    // With a length of -1 the count includes the terminator, which is dropped here: "Speakers"
    // gives 9 and leaves 8. A failed conversion, such as text longer than the buffer, returns 0
    // and gives an empty string.
    narrow.resize(bytes > 0 ? size_t(bytes - 1) : 0);
    return narrow;
}

std::u16string Wide(const std::string& text) {
    // UTF-8 never turns into more UTF-16 units than it has bytes, so the byte count plus a
    // terminator is always enough room.
    std::u16string wide(text.size() + 1, u'\0');
    int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), int(wide.size()));
    wide.resize(units > 0 ? size_t(units - 1) : 0);
    return wide;
}

// One listed endpoint as a caller sees it.
struct Seen {
    std::string id;
    DWORD state;
    std::string name; // "" when the store holds no name
    bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Seen.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Seen& seen, std::ostream* out) {
    *out << "{" << seen.id << ", " << seen.state << ", \"" << seen.name << "\"}";
}

class Endpoints : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        ASSERT_HR(CoInitialize(nullptr), S_OK);
        baseline_ = platform::com::LiveObjects();
        ASSERT_HR(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                                   IID_IMMDeviceEnumerator, reinterpret_cast<void**>(&enumerator_)),
                  S_OK);
    }

    void TearDown() override {
        // Null when SetUp failed early, or when a test released the enumerator itself and cleared
        // the member.
        if (enumerator_) {
            EXPECT_EQ(enumerator_->Release(), 0u);
        }
        EXPECT_EQ(platform::com::LiveObjects(), baseline_) << "a reference was not released";
        CoUninitialize();
    }

    // Borrows the device and leaves its reference count as it was. Whatever it obtains it gives
    // back: the identifier to the task allocator, the value through PropVariantClear and the store
    // by Release. It uses EXPECT throughout because ASSERT cannot be used in a function that
    // returns a value.
    static Seen See(IMMDevice* device) {
        Seen seen{};
        LPWSTR id = nullptr;
        EXPECT_HR(device->GetId(&id), S_OK);
        seen.id = Narrow(id);
        CoTaskMemFree(id);
        EXPECT_HR(device->GetState(&seen.state), S_OK);
        IPropertyStore* store = nullptr;
        EXPECT_HR(device->OpenPropertyStore(STGM_READ, &store), S_OK);
        PROPVARIANT value;
        EXPECT_HR(store->GetValue(PKEY_Device_FriendlyName, &value), S_OK);
        DWORD count = 0;
        EXPECT_HR(store->GetCount(&count), S_OK);
        // A store holds either just the name or nothing at all, so the property count has to agree
        // with the type of the value.
        if (value.vt == VT_LPWSTR) {
            seen.name = Narrow(value.pwszVal);
            EXPECT_EQ(count, 1u);
        } else {
            EXPECT_EQ(value.vt, VT_EMPTY);
            EXPECT_EQ(count, 0u);
        }
        EXPECT_HR(PropVariantClear(&value), S_OK);
        store->Release();
        return seen;
    }

    // Returns the endpoints in the order of the collection, which the tests compare as well.
    std::vector<Seen> List(EDataFlow flow, DWORD states) {
        IMMDeviceCollection* collection = nullptr;
        EXPECT_HR(enumerator_->EnumAudioEndpoints(flow, states, &collection), S_OK);
        std::vector<Seen> seen;
        // EXPECT_HR does not stop the function, so a failed listing has to be caught before the
        // pointer is used.
        if (!collection)
            return seen;
        UINT count = 0;
        EXPECT_HR(collection->GetCount(&count), S_OK);
        for (UINT i = 0; i < count; ++i) {
            IMMDevice* device = nullptr;
            EXPECT_HR(collection->Item(i, &device), S_OK);
            // Seen owns copies of its strings, so the device can be released straight away.
            seen.push_back(See(device));
            device->Release();
        }
        collection->Release();
        return seen;
    }

    // The argument is the card's place in the inventory, not its place in a listing. It makes
    // sense only for a card that has a render endpoint.
    Seen Render(size_t card) const {
        return {cards_[card].renderEndpoint, State(card), names_[card]};
    }
    Seen Capture(size_t card) const {
        return {cards_[card].captureEndpoint, State(card), names_[card]};
    }
    // A card is either active or disabled here, which is why asking for absent or unplugged
    // endpoints lists nothing.
    DWORD State(size_t card) const {
        return cards_[card].active ? DEVICE_STATE_ACTIVE : DEVICE_STATE_DISABLED;
    }

    long baseline_ = 0;
    IMMDeviceEnumerator* enumerator_ = nullptr;
};

// Cards 0, 4 and 6 only play, 1 and 5 only record, 2 does both, and 3 does both but is disabled.
// The active list therefore has seven entries, with card 2 appearing twice in a row, render first.
TEST_F(Endpoints, ListCardByCardRenderBeforeCapture) {
    struct Case {
        const char* label;
        EDataFlow flow;
        DWORD states;
        std::vector<Seen> expected;
    };
    const Case cases[] = {
        {"what the driver asks for",
         eAll,
         DEVICE_STATE_ACTIVE,
         {Render(0), Capture(1), Render(2), Capture(2), Render(4), Capture(5), Render(6)}},
        {"playing", eRender, DEVICE_STATE_ACTIVE, {Render(0), Render(2), Render(4), Render(6)}},
        {"recording", eCapture, DEVICE_STATE_ACTIVE, {Capture(1), Capture(2), Capture(5)}},
        {"disabled", eAll, DEVICE_STATE_DISABLED, {Render(3), Capture(3)}},
        {"every state",
         eAll,
         DEVICE_STATEMASK_ALL,
         {Render(0), Capture(1), Render(2), Capture(2), Render(3), Capture(3), Render(4),
          Capture(5), Render(6)}},
        {"absent or unplugged", eAll, DEVICE_STATE_NOTPRESENT | DEVICE_STATE_UNPLUGGED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(List(c.flow, c.states), c.expected);
    }
}

// The default is the first active endpoint of the direction in list order, the same for every
// role. For capture that is card 1, since card 0 has no capture endpoint.
TEST_F(Endpoints, DefaultAndByIdentifier) {
    for (ERole role : {eConsole, eMultimedia, eCommunications}) {
        IMMDevice* device = nullptr;
        ASSERT_HR(enumerator_->GetDefaultAudioEndpoint(eRender, role, &device), S_OK);
        EXPECT_EQ(See(device), Render(0));
        device->Release();
        ASSERT_HR(enumerator_->GetDefaultAudioEndpoint(eCapture, role, &device), S_OK);
        EXPECT_EQ(See(device), Capture(1));
        device->Release();
    }

    // Identifiers match without regard to letter case; an inactive card's
    // endpoints are found too.
    for (const std::string& id : {cards_[3].captureEndpoint, cards_[2].renderEndpoint}) {
        std::string upper = id;
        for (char& c : upper)
            c = char(toupper(static_cast<unsigned char>(c)));
        IMMDevice* device = nullptr;
        ASSERT_HR(enumerator_->GetDevice(Wide(upper).c_str(), &device), S_OK) << upper;
        // The device reports its identifier in the stored letter case, not in the case it was
        // asked for.
        EXPECT_EQ(See(device).id, id);
        device->Release();
    }
    // A non-null marker, so the check below passes only if the failed lookup writes null.
    IMMDevice* device = reinterpret_cast<IMMDevice*>(1);
    // The interface path names the same card in another way, but it is not an endpoint identifier
    // and must not be found.
    EXPECT_HR(enumerator_->GetDevice(Wide(cards_[0].interfacePath).c_str(), &device), E_NOTFOUND);
    EXPECT_EQ(device, nullptr);

    // With no active card there is no default.
    for (const cards::Card& card : cards_)
        ASSERT_EQ(cards::ChangeCard(card.id, {.active = false}), ERROR_SUCCESS);
    // The enumerator was made while the cards were still active, so this passes only if it looks
    // at their present state instead of a list kept from its creation.
    EXPECT_HR(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device), E_NOTFOUND);
    EXPECT_EQ(List(eAll, DEVICE_STATE_ACTIVE), std::vector<Seen>{});
}

// Makes one real object of each kind first, then runs a table of calls on them that must each fail
// with a given code.
TEST_F(Endpoints, FailuresReturnThePublishedCodes) {
    IMMDeviceCollection* collection = nullptr;
    ASSERT_HR(enumerator_->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, &collection), S_OK);
    IMMDevice* device = nullptr;
    ASSERT_HR(collection->Item(0, &device), S_OK);
    IPropertyStore* store = nullptr;
    ASSERT_HR(device->OpenPropertyStore(STGM_READ, &store), S_OK);

    IMMDeviceCollection* noCollection = nullptr;
    IMMDevice* noDevice = nullptr;
    IPropertyStore* noStore = nullptr;
    void* noInterface = nullptr;
    PROPVARIANT value{};
    // Besides receiving a property key, its address serves as a client that was never registered
    // and as a non-null marker.
    PROPERTYKEY key{};
    struct Case {
        const char* label;
        // The calls capture by reference and run only in the loop below, so they see the markers
        // as set for their own row.
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    // Several arguments sit just past the valid range. Directions and roles run from 0 to 2, so 3
    // is unknown; the state mask is 0x0F, so 0x10 is a new bit. The collection has seven items,
    // which makes index 7 the first past the end, and the store has one property, which does the
    // same for index 1.
    const Case cases[] = {
        {"unknown direction",
         [&] { return enumerator_->EnumAudioEndpoints(EDataFlow(3), 1, &noCollection); },
         E_INVALIDARG},
        {"unknown state",
         [&] { return enumerator_->EnumAudioEndpoints(eAll, 0x10, &noCollection); }, E_INVALIDARG},
        {"no collection out", [&] { return enumerator_->EnumAudioEndpoints(eAll, 1, nullptr); },
         E_POINTER},
        {"default of both directions",
         [&] { return enumerator_->GetDefaultAudioEndpoint(eAll, eConsole, &noDevice); },
         E_INVALIDARG},
        {"unknown role",
         [&] { return enumerator_->GetDefaultAudioEndpoint(eRender, ERole(3), &noDevice); },
         E_INVALIDARG},
        {"no identifier", [&] { return enumerator_->GetDevice(nullptr, &noDevice); }, E_POINTER},
        {"unknown identifier",
         [&] { return enumerator_->GetDevice(u"{0.0.0.00000000}.{x}", &noDevice); }, E_NOTFOUND},
        {"no client", [&] { return enumerator_->RegisterEndpointNotificationCallback(nullptr); },
         E_POINTER},
        {"client never registered",
         [&] {
             // There is no client object behind this pointer, so the call may only compare it and
             // must not call through it.
             return enumerator_->UnregisterEndpointNotificationCallback(
                 reinterpret_cast<IMMNotificationClient*>(&key));
         },
         E_NOTFOUND},
        {"item past the end", [&] { return collection->Item(7, &noDevice); }, E_INVALIDARG},
        {"no count out", [&] { return collection->GetCount(nullptr); }, E_POINTER},
        {"store for writing", [&] { return device->OpenPropertyStore(STGM_READWRITE, &noStore); },
         E_ACCESSDENIED},
        {"unknown access", [&] { return device->OpenPropertyStore(0x40, &noStore); }, E_INVALIDARG},
        {"nothing to activate",
         [&] { return device->Activate(IID_IUnknown, CLSCTX_ALL, nullptr, &noInterface); },
         E_NOINTERFACE},
        {"no identifier out", [&] { return device->GetId(nullptr); }, E_POINTER},
        {"no state out", [&] { return device->GetState(nullptr); }, E_POINTER},
        {"property past the end", [&] { return store->GetAt(1, &key); }, E_INVALIDARG},
        {"no value out", [&] { return store->GetValue(PKEY_Device_FriendlyName, nullptr); },
         E_POINTER},
        {"writing a value", [&] { return store->SetValue(PKEY_Device_FriendlyName, value); },
         STG_E_ACCESSDENIED},
        {"committing", [&] { return store->Commit(); }, STG_E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The markers are set again for each row, because the call before may have replaced them
        // with null.
        noCollection = reinterpret_cast<IMMDeviceCollection*>(1);
        noDevice = reinterpret_cast<IMMDevice*>(1);
        noStore = reinterpret_cast<IPropertyStore*>(1);
        noInterface = &key;
        EXPECT_HR(c.call(), c.expected);
        // A failed call may clear the out pointer or leave it alone. Any other value would look
        // like an object that the caller has to release.
        EXPECT_TRUE(noCollection == nullptr || noCollection == reinterpret_cast<void*>(1));
        EXPECT_TRUE(noDevice == nullptr || noDevice == reinterpret_cast<void*>(1));
        EXPECT_TRUE(noStore == nullptr || noStore == reinterpret_cast<void*>(1));
    }

    // A registered client can be unregistered once.
    auto* client = reinterpret_cast<IMMNotificationClient*>(&value);
    EXPECT_HR(enumerator_->RegisterEndpointNotificationCallback(client), S_OK);
    EXPECT_HR(enumerator_->UnregisterEndpointNotificationCallback(client), S_OK);
    EXPECT_HR(enumerator_->UnregisterEndpointNotificationCallback(client), E_NOTFOUND);

    // A property the store does not hold reads as empty.
    PropVariantInit(&value);
    // A leftover type shows that a missing property overwrites the variant. The key asked for
    // shares its format id with the name, so matching that half alone is not enough.
    value.vt = VT_I4;
    EXPECT_HR(store->GetValue({PKEY_Device_FriendlyName.fmtid, 2}, &value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_HR(store->GetAt(0, &key), S_OK);
    EXPECT_EQ(key.pid, PKEY_Device_FriendlyName.pid);

    store->Release();
    device->Release();
    collection->Release();
}

// Each object answers for IUnknown and its own interface only, and lives as
// long as it is referenced, whatever became of the object that made it.
TEST_F(Endpoints, ObjectsCountTheirReferences) {
    IMMDeviceCollection* collection = nullptr;
    ASSERT_HR(enumerator_->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, &collection), S_OK);
    IMMDevice* device = nullptr;
    // Index 2 of the active list is the render endpoint of card 2, after Render(0) and Capture(1);
    // the check after the releases relies on this.
    ASSERT_HR(collection->Item(2, &device), S_OK);
    IPropertyStore* store = nullptr;
    ASSERT_HR(device->OpenPropertyStore(STGM_READ, &store), S_OK);
    // The four are the enumerator, the collection, the device and the store.
    EXPECT_EQ(platform::com::LiveObjects(), baseline_ + 4);

    struct Object {
        const char* label;
        IUnknown* object;
        const IID& own;
        // An interface that another of the four objects implements, so it is a known one and still
        // must be refused.
        const IID& foreign;
    };
    const Object objects[] = {
        {"enumerator", enumerator_, IID_IMMDeviceEnumerator, IID_IMMDevice},
        {"collection", collection, IID_IMMDeviceCollection, IID_IMMDeviceEnumerator},
        {"device", device, IID_IMMDevice, IID_IPropertyStore},
        {"store", store, IID_IPropertyStore, IID_IMMDeviceCollection},
    };
    for (const Object& o : objects) {
        SCOPED_TRACE(o.label);
        void* out = nullptr;
        ASSERT_HR(o.object->QueryInterface(IID_IUnknown, &out), S_OK);
        // Asking for IUnknown must give the very pointer the object is known by, as callers
        // compare these to tell objects apart.
        EXPECT_EQ(out, o.object);
        // Back to one, which also shows that no other object in the list holds a reference to this
        // one.
        EXPECT_EQ(o.object->Release(), 1u);
        // From here the count goes 2 with this query, 3 with AddRef, then 2 and 1 with the two
        // releases, so each object leaves the loop as it entered.
        ASSERT_HR(o.object->QueryInterface(o.own, &out), S_OK);
        EXPECT_EQ(o.object->AddRef(), 3u);
        EXPECT_EQ(o.object->Release(), 2u);
        EXPECT_EQ(o.object->Release(), 1u);
        // Non-null again, so the refusal has to clear it.
        out = &out;
        EXPECT_HR(o.object->QueryInterface(o.foreign, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        EXPECT_HR(o.object->QueryInterface(o.own, nullptr), E_POINTER);
    }

    // The enumerator and the collection go first; the device and its store
    // still answer from what they were made with.
    EXPECT_EQ(collection->Release(), 0u);
    EXPECT_EQ(enumerator_->Release(), 0u);
    // Keeps TearDown from releasing the enumerator a second time.
    enumerator_ = nullptr;
    EXPECT_EQ(See(device), Render(2));
    // See opened a second store and released it, so only the device and the first store are left.
    EXPECT_EQ(platform::com::LiveObjects(), baseline_ + 2);

    // A reference held on is seen.
    store->AddRef();
    EXPECT_EQ(store->Release(), 1u);
    // The device goes at once although its store is alive, so the store does not hold on to the
    // device.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(platform::com::LiveObjects(), baseline_ + 1) << "the store is still held";
    EXPECT_EQ(store->Release(), 0u);
}

} // namespace
} // namespace devices_test
