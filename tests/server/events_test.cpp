// The streaming objects' connection points and their event raisers.
#include "server_fixture.h"

#include "support/results.h"

#include "event_proxies.h"

#include <atl/objects.h>

#include <support/counting_fakes.h>

#include <memory>
#include <thread>
#include <vector>

namespace server_test {
namespace {

using test_support::CountingSink;

// An object with the capture object's connection point, so the raisers can
// be called from the test.
class Raiser : public platform::atl::CComObjectRootEx<platform::atl::CComSingleThreadModel>,
               public platform::atl::IConnectionPointContainerImpl<Raiser>,
               public tolvane::CProxy_IVirtualDevSourceEvents<Raiser> {
public:
    // The interface map lets QueryInterface find the container, and the connection point map lists
    // the one event interface offered. That id has to match the one sinks are advised for, or
    // FindConnectionPoint fails.
    BEGIN_COM_MAP(Raiser)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(Raiser)
    CONNECTION_POINT_ENTRY(DIID__IVirtualDevSourceEvents)
    END_CONNECTION_POINT_MAP()
};

class Events : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_HR(Register(), S_OK);
    }
};

IConnectionPoint* PointOf(IUnknown* object, REFIID events) {
    IConnectionPointContainer* container = nullptr;
    EXPECT_HR(
        object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
        S_OK);
    IConnectionPoint* point = nullptr;
    EXPECT_HR(container->FindConnectionPoint(events, &point), S_OK);
    container->Release();
    return point;
}

TEST_F(Events, StreamingObjectsAcceptOnlySinksOfTheirEvents) {
    struct Case {
        const CLSID& clsid;
        const IID& events;
    };
    for (const Case& c : {Case{CLSID_VirtualDevSource, DIID__IVirtualDevSourceEvents},
                          Case{CLSID_VirtualDevDest, DIID__IIVirtualDevDestEvents}}) {
        IUnknown* object = nullptr;
        ASSERT_HR(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        IConnectionPoint* point = PointOf(object, c.events);
        IConnectionPointContainer* container = nullptr;
        object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
        IConnectionPoint* other = nullptr;
        EXPECT_HR(container->FindConnectionPoint(IID_IDispatch, &other), CONNECT_E_NOCONNECTION);
        container->Release();

        CountingSink stranger(nullptr), sink(&c.events);
        DWORD cookie = 7;
        EXPECT_HR(point->Advise(&stranger, &cookie), CONNECT_E_CANNOTCONNECT);
        EXPECT_EQ(cookie, 0u);
        EXPECT_EQ(stranger.References(), 1);
        ASSERT_HR(point->Advise(&sink, &cookie), S_OK);
        EXPECT_EQ(sink.References(), 2);
        EXPECT_HR(point->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
        EXPECT_HR(point->Unadvise(cookie), S_OK);
        EXPECT_HR(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
        EXPECT_EQ(sink.References(), 1);
        point->Release();
        EXPECT_EQ(object->Release(), 0u);
    }
}

TEST_F(Events, RaisersCallEverySinkWithTheArgumentsInOrder) {
    platform::atl::CComObject<Raiser>* raiser = nullptr;
    ASSERT_HR(platform::atl::CComObject<Raiser>::CreateInstance(&raiser), S_OK);
    raiser->AddRef();
    IConnectionPoint* point = PointOf(raiser->GetUnknown(), DIID__IVirtualDevSourceEvents);
    CountingSink first(&DIID__IVirtualDevSourceEvents), second(&DIID__IVirtualDevSourceEvents);
    DWORD firstCookie = 0, secondCookie = 0;
    ASSERT_HR(point->Advise(&first, &firstCookie), S_OK);
    ASSERT_HR(point->Advise(&second, &secondCookie), S_OK);

    BSTR message = SysAllocString(u"Stream end.");
    raiser->Fire_OnDebug(message, 2);
    SysFreeString(message);
    raiser->Fire_OnStreamData(4096, LONG_PTR(0x1234));
    raiser->Fire_OnStreamStart();
    for (CountingSink* sink : {&first, &second}) {
        ASSERT_EQ(sink->calls.size(), 3u);
        const auto& debug = sink->calls[0];
        EXPECT_EQ(debug.id, 1);
        ASSERT_EQ(debug.args.size(), 2u);
        EXPECT_EQ(debug.args[0].vt, VT_BSTR);
        EXPECT_EQ(std::u16string(debug.args[0].bstrVal), u"Stream end.");
        EXPECT_EQ(debug.args[1].vt, VT_I4);
        EXPECT_EQ(debug.args[1].lVal, 2);
        const auto& data = sink->calls[1];
        EXPECT_EQ(data.id, 4);
        EXPECT_EQ(data.args[0].lVal, 4096);
        EXPECT_EQ(data.args[1].vt, sizeof(void*) == 8 ? VT_I8 : VT_I4);
        EXPECT_EQ(sink->calls[2].id, 2);
        EXPECT_TRUE(sink->calls[2].args.empty());
        EXPECT_EQ(sink->References(), 2) << "each sink held once, by its connection";
    }

    // A sink that unadvises itself inside its handler, and one that
    // unadvises the next sink, are safe; neither is called again.
    first.onCall = [&](DISPID) {
        point->Unadvise(firstCookie);
        point->Unadvise(secondCookie);
    };
    raiser->Fire_OnStreamEnd();
    raiser->Fire_OnStreamEnd();
    EXPECT_EQ(first.calls.size(), 4u);
    EXPECT_EQ(second.calls.size(), 3u);
    EXPECT_EQ(first.References(), 1);
    EXPECT_EQ(second.References(), 1);

    // Any number of sinks.
    std::vector<std::unique_ptr<CountingSink>> many;
    std::vector<DWORD> cookies;
    for (int i = 0; i < 40; ++i) {
        many.push_back(std::make_unique<CountingSink>(&DIID__IVirtualDevSourceEvents));
        DWORD cookie = 0;
        ASSERT_HR(point->Advise(many.back().get(), &cookie), S_OK);
        cookies.push_back(cookie);
    }
    raiser->Fire_OnRecordEnd();
    for (size_t i = 0; i < many.size(); ++i) {
        EXPECT_EQ(many[i]->calls.size(), 1u);
        EXPECT_HR(point->Unadvise(cookies[i]), S_OK);
        EXPECT_EQ(many[i]->References(), 1);
    }
    point->Release();
    EXPECT_EQ(raiser->Release(), 0u);
}

// Events raised on a worker thread while the object's thread connects and
// disconnects sinks: no walk sees a half-changed list, no reference is lost.
TEST_F(Events, SinksChangeWhileAnotherThreadRaises) {
    platform::atl::CComObject<Raiser>* raiser = nullptr;
    ASSERT_HR(platform::atl::CComObject<Raiser>::CreateInstance(&raiser), S_OK);
    raiser->AddRef();
    IConnectionPoint* point = PointOf(raiser->GetUnknown(), DIID__IVirtualDevSourceEvents);
    CountingSink steady(&DIID__IVirtualDevSourceEvents), coming(&DIID__IVirtualDevSourceEvents);
    DWORD steadyCookie = 0;
    ASSERT_HR(point->Advise(&steady, &steadyCookie), S_OK);
    std::atomic<bool> done{false};
    int raised = 0;
    std::thread worker([&] {
        while (!done.load()) {
            raiser->Fire_OnStreamStart();
            ++raised;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        DWORD cookie = 0;
        ASSERT_HR(point->Advise(&coming, &cookie), S_OK);
        ASSERT_HR(point->Unadvise(cookie), S_OK);
    }
    done = true;
    worker.join();
    EXPECT_EQ(steady.calls.size(), size_t(raised));
    EXPECT_EQ(coming.References(), 1);
    EXPECT_HR(point->Unadvise(steadyCookie), S_OK);
    EXPECT_EQ(steady.References(), 1);
    point->Release();
    EXPECT_EQ(raiser->Release(), 0u);
}

TEST_F(Events, EnumeratorsHoldWhatTheyHandOut) {
    platform::atl::CComObject<Raiser>* raiser = nullptr;
    ASSERT_HR(platform::atl::CComObject<Raiser>::CreateInstance(&raiser), S_OK);
    raiser->AddRef();
    IConnectionPointContainer* container = nullptr;
    raiser->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    IEnumConnectionPoints* points = nullptr;
    ASSERT_HR(container->EnumConnectionPoints(&points), S_OK);
    IConnectionPoint* found[2] = {};
    ULONG fetched = 0;
    EXPECT_HR(points->Next(2, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    IConnectionPointContainer* back = nullptr;
    EXPECT_HR(found[0]->GetConnectionPointContainer(&back), S_OK);
    EXPECT_EQ(back, container);
    back->Release();
    points->Release();

    CountingSink a(&DIID__IVirtualDevSourceEvents), b(&DIID__IVirtualDevSourceEvents);
    DWORD cookies[2] = {};
    found[0]->Advise(&a, &cookies[0]);
    found[0]->Advise(&b, &cookies[1]);
    IEnumConnections* connections = nullptr;
    ASSERT_HR(found[0]->EnumConnections(&connections), S_OK);
    EXPECT_EQ(a.References(), 3) << "the connection and the enumerator";
    EXPECT_HR(connections->Skip(1), S_OK);
    IEnumConnections* clone = nullptr;
    ASSERT_HR(connections->Clone(&clone), S_OK);
    CONNECTDATA data{};
    EXPECT_HR(clone->Next(1, &data, nullptr), S_OK);
    EXPECT_EQ(data.pUnk, static_cast<IUnknown*>(&b));
    EXPECT_EQ(data.dwCookie, cookies[1]);
    data.pUnk->Release();
    EXPECT_HR(clone->Next(1, &data, nullptr), S_FALSE);
    clone->Release();
    connections->Reset();
    connections->Release();
    EXPECT_EQ(a.References(), 2);
    EXPECT_EQ(b.References(), 2);
    found[0]->Unadvise(cookies[0]);
    found[0]->Unadvise(cookies[1]);
    found[0]->Release();
    container->Release();
    EXPECT_EQ(raiser->Release(), 0u);
    EXPECT_EQ(a.References(), 1);
}

} // namespace
} // namespace server_test
