// The server's class objects and instance creation, through its exports.
#include "server_fixture.h"

#include "support/results.h"

#include <support/counting_fakes.h>

#include <thread>
#include <vector>

namespace server_test {
namespace {

using GetClassObjectProc = HRESULT (*)(REFCLSID, REFIID, LPVOID*);

class ClassObjects : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_HR(Register(), S_OK);
        getClassObject_ = Export<GetClassObjectProc>("DllGetClassObject");
        canUnloadNow_ = Export<LPFNCANUNLOADNOW>("DllCanUnloadNow");
        ASSERT_TRUE(getClassObject_ && canUnloadNow_);
    }

    IClassFactory* Factory(REFCLSID clsid) {
        IClassFactory* factory = nullptr;
        EXPECT_HR(getClassObject_(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }

    GetClassObjectProc getClassObject_ = nullptr;
    LPFNCANUNLOADNOW canUnloadNow_ = nullptr;
};

// One row per class, so a loop can apply the same checks to each. The ids are held by reference
// and must name constants that outlive the table.
struct ClassCase {
    const char* name;
    const CLSID& clsid;
    const IID& defaultInterface;
};

const ClassCase kClasses[] = {
    {"VirtualDevSource", CLSID_VirtualDevSource, IID_IVirtualDevSource},
    {"VirtualDevDest", CLSID_VirtualDevDest, IID_IVirtualDevDest},
    {"CoWAVEFORMATEX", CLSID_CoWAVEFORMATEX, IID_IWAVEFORMATEX},
    {"MemoryFile", CLSID_MemoryFile, IID_IMemoryFile},
};

TEST_F(ClassObjects, EachClassHasOneClassObjectThatMakesInstances) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        IClassFactory* first = Factory(c.clsid);
        IClassFactory* second = Factory(c.clsid);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first, second);
        IUnknown* instance = nullptr;
        ASSERT_HR(
            first->CreateInstance(nullptr, c.defaultInterface, reinterpret_cast<void**>(&instance)),
            S_OK);
        IDispatch* dispatch = nullptr;
        EXPECT_HR(instance->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)),
                  S_OK);
        dispatch->Release();
        EXPECT_EQ(instance->Release(), 0u);
        // Asked for what it does not have, the new instance is gone again.
        void* none = &none;
        EXPECT_HR(first->CreateInstance(nullptr, IID_IClassFactory, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
        first->Release();
        second->Release();
    }
    EXPECT_HR(canUnloadNow_(), S_OK);
}

TEST_F(ClassObjects, UnknownClassesAndMissingOutPointers) {
    const CLSID other = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    void* object = &object;
    EXPECT_HR(getClassObject_(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_HR(getClassObject_(IID_IVirtualDevSource, IID_IUnknown, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_HR(getClassObject_(CLSID_MemoryFile, IID_IClassFactory, nullptr), E_POINTER);
    IClassFactory* factory = Factory(CLSID_MemoryFile);
    EXPECT_HR(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    factory->Release();
}

TEST_F(ClassObjects, AggregationHandsOutTheInnerUnknownOnly) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        IClassFactory* factory = Factory(c.clsid);
        test_support::CountingOuter outer;
        void* object = &object;
        EXPECT_HR(factory->CreateInstance(&outer, IID_IDispatch, &object), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(object, nullptr);
        ASSERT_HR(
            factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
            S_OK);
        // The inner object's interfaces count on the outer object.
        IDispatch* dispatch = nullptr;
        ASSERT_HR(outer.inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)),
                  S_OK);
        EXPECT_EQ(outer.refs, 2);
        IUnknown* identity = nullptr;
        dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
        identity->Release();
        dispatch->Release();
        EXPECT_EQ(outer.refs, 1);
        EXPECT_EQ(outer.inner->Release(), 0u);
        factory->Release();
    }
}

TEST_F(ClassObjects, UnloadWaitsForInstancesLocksAndClientsOfClassObjects) {
    EXPECT_HR(canUnloadNow_(), S_OK);
    IClassFactory* factory = Factory(CLSID_CoWAVEFORMATEX);
    EXPECT_HR(canUnloadNow_(), S_FALSE) << "a client holds the class object";
    IUnknown* instance = nullptr;
    ASSERT_HR(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&instance)),
              S_OK);
    EXPECT_HR(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_HR(canUnloadNow_(), S_FALSE) << "an instance lives and a lock is held";
    instance->Release();
    EXPECT_HR(canUnloadNow_(), S_FALSE) << "a lock is held";
    factory = Factory(CLSID_CoWAVEFORMATEX);
    EXPECT_HR(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_HR(canUnloadNow_(), S_OK);
}

TEST_F(ClassObjects, ThreadsAskingAtOnceGetTheSameClassObject) {
    std::vector<IUnknown*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            getClassObject_(CLSID_VirtualDevDest, IID_IUnknown, reinterpret_cast<void**>(&got[i]));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (IUnknown* factory : got) {
        EXPECT_EQ(factory, got[0]);
        if (factory)
            factory->Release();
    }
    EXPECT_HR(canUnloadNow_(), S_OK);
}

} // namespace
} // namespace server_test

namespace server_test {
namespace {

TEST(ThreadNotifications, AModuleMayDeclineThemByHandle) {
    HMODULE server = LoadLibraryA("Tolvane.dll");
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(DisableThreadLibraryCalls(server));
    FreeLibrary(server);
    EXPECT_FALSE(DisableThreadLibraryCalls(nullptr));
    // The error code is read directly after the failing call, before another call can replace it.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

} // namespace
} // namespace server_test
