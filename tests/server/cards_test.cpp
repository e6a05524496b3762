// The sound card members that both streaming objects have: each counts, names
// and chooses only the cards of its own direction, refuses an index before a
// count and out of range, and stores its choice without touching the other
// direction's.
#include "server_fixture.h"

#include "support/results.h"

#include "machine.h"

#include <functional>
#include <string>
#include <vector>

namespace server_test {
namespace {

// The card members through either object's interface.
struct CardMembers {
    std::function<HRESULT(LONG*)> count;
    std::function<HRESULT(LONG, BSTR*)> name;
    std::function<HRESULT(LONG)> choose;
};

template <class Interface> CardMembers MembersOf(Interface* object) {
    return {[object](LONG* count) { return object->get_PhyDevCount(count); },
            [object](LONG index, BSTR* name) { return object->PhyDevGetName(index, name); },
            [object](LONG index) { return object->PhyDevMapSet(index); }};
}

// The name at index, "<null>" when none came back.
std::string Name(const CardMembers& cards, LONG index, HRESULT* status) {
    BSTR name = reinterpret_cast<BSTR>(uintptr_t(1));
    *status = cards.name(index, &name);
    std::string narrow = name ? std::string(name, name + SysStringLen(name)) : "<null>";
    SysFreeString(name);
    return narrow;
}

struct Card {
    const char* name;
    bool play, record;
};

struct Case {
    const char* label;
    bool playback; // VirtualDevSource; else VirtualDevDest
    std::vector<Card> cards;
    std::vector<std::string> counted; // the cards of its direction, in order
    LONG chosen;
    const char* otherStored; // the other direction's stored choice, or null
};

class CardsTest : public ServerTest, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_HR(Register(), S_OK);
        HRESULT made =
            GetParam().playback
                ? CoCreateInstance(CLSID_VirtualDevSource, nullptr, CLSCTX_ALL,
                                   IID_IVirtualDevSource, reinterpret_cast<void**>(&source_))
                : CoCreateInstance(CLSID_VirtualDevDest, nullptr, CLSCTX_ALL, IID_IVirtualDevDest,
                                   reinterpret_cast<void**>(&dest_));
        ASSERT_HR(made, S_OK);
    }
    void TearDown() override {
        if (source_) {
            EXPECT_EQ(source_->Release(), 0u);
        }
        if (dest_) {
            EXPECT_EQ(dest_->Release(), 0u);
        }
        ServerTest::TearDown();
    }
    CardMembers Members() const { return source_ ? MembersOf(source_) : MembersOf(dest_); }

    IVirtualDevSource* source_ = nullptr;
    IVirtualDevDest* dest_ = nullptr;
};

TEST_P(CardsTest, OnlyTheCardsOfTheObjectsDirectionAreCountedNamedAndChosen) {
    const Case& c = GetParam();
    driver_test::PoseAs(6, 1);
    for (const Card& card : c.cards)
        driver_test::AddCard(card.name, card.play, card.record);
    if (c.otherStored)
        driver_test::StoreChoice(!c.playback, "stored-path", c.otherStored);
    CardMembers cards = Members();
    HRESULT status = S_OK;
    EXPECT_HR(cards.choose(0), E_INVALIDARG) << "before any PhyDevCount";
    EXPECT_EQ(Name(cards, 0, &status), "<null>");
    EXPECT_HR(status, E_INVALIDARG);
    EXPECT_HR(cards.count(nullptr), E_INVALIDARG);

    LONG count = -1;
    ASSERT_HR(cards.count(&count), S_OK);
    ASSERT_EQ(count, LONG(c.counted.size()));
    for (LONG index = 0; index < count; ++index) {
        EXPECT_EQ(Name(cards, index, &status), c.counted[size_t(index)]);
        EXPECT_HR(status, S_OK);
    }
    for (LONG bad : {count, LONG(-1)}) {
        EXPECT_EQ(Name(cards, bad, &status), "<null>") << bad;
        EXPECT_HR(status, E_INVALIDARG);
        EXPECT_HR(cards.choose(bad), E_INVALIDARG);
    }
    EXPECT_HR(cards.name(0, nullptr), E_INVALIDARG);

    EXPECT_HR(cards.choose(c.chosen), S_OK);
    const char* own = c.playback ? "FriendlyName_play" : "FriendlyName_rec";
    const char* other = c.playback ? "FriendlyName_rec" : "FriendlyName_play";
    EXPECT_EQ(driver_test::StoredValue(own), c.counted[size_t(c.chosen)]);
    EXPECT_EQ(driver_test::StoredValue(other), c.otherStored ? c.otherStored : "<missing>")
        << "left as it was";
}

INSTANTIATE_TEST_SUITE_P(
    BothObjects, CardsTest,
    testing::Values(Case{"Capture",
                         true,
                         {{"One", true, false}, {"Two", false, true}, {"Three", true, true}},
                         {"One", "Three"},
                         1,
                         nullptr},
                    Case{"Injection",
                         false,
                         {{"Card --play", true, false},
                          {"Card --record", false, true},
                          {"Card --play", true, false}},
                         {"Card --record"},
                         0,
                         "Stored player"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.label; });

} // namespace
} // namespace server_test
