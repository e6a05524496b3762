// Late binding end to end: names to DISPIDs, Invoke with positional, named,
// left-out and wrongly typed arguments, and failures as exceptions.
#include "report_error.h"
#include "server_fixture.h"

#include "support/results.h"

#include <support/counting_fakes.h>

#include <cstring>
#include <fstream>

namespace server_test {
namespace {

class LateBinding : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_HR(Register(), S_OK);
    }

    IDispatch* Create(const char16_t* progId) {
        CLSID clsid{};
        EXPECT_HR(CLSIDFromProgID(progId, &clsid), S_OK);
        IDispatch* object = nullptr;
        EXPECT_HR(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        return object;
    }

    static DISPID Id(IDispatch* object, const char16_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        EXPECT_HR(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        return id;
    }
};

// A VT_I4 variant owns no memory, so the result never needs VariantClear.
VARIANT Long(LONG value) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

TEST_F(LateBinding, NamesMapToThePublishedDispids) {
    IDispatch* dest = Create(u"Quembrisk.IVirtualDevDest");
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(Id(dest, u"PlayFromMemory"), 11);
    EXPECT_EQ(Id(dest, u"playfrommemory"), 11) << "names ignore letter case";
    LPOLESTR withArgs[] = {const_cast<LPOLESTR>(u"PlayFromMemory"),
                           const_cast<LPOLESTR>(u"MemorySize"), const_cast<LPOLESTR>(u"Nope")};
    DISPID ids[3] = {};
    EXPECT_HR(dest->GetIDsOfNames(IID_NULL, withArgs, 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 11);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);

    // The event interface, as a host finds it through the connection point.
    IConnectionPointContainer* container = nullptr;
    ASSERT_HR(
        dest->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
        S_OK);
    IConnectionPoint* point = nullptr;
    ASSERT_HR(container->FindConnectionPoint(DIID__IIVirtualDevDestEvents, &point), S_OK);
    IID events{};
    point->GetConnectionInterface(&events);
    ITypeInfo* info = nullptr;
    ASSERT_HR(dest->GetTypeInfo(0, 0, &info), S_OK);
    ITypeLib* library = nullptr;
    info->GetContainingTypeLib(&library, nullptr);
    info->Release();
    ASSERT_HR(library->GetTypeInfoOfGuid(events, &info), S_OK);
    LPOLESTR event[] = {const_cast<LPOLESTR>(u"OnStreamDataRequest")};
    DISPID id = 0;
    EXPECT_HR(info->GetIDsOfNames(event, 1, &id), S_OK);
    EXPECT_EQ(id, 4);
    info->Release();
    library->Release();
    point->Release();
    container->Release();
    dest->Release();
}

TEST_F(LateBinding, ArgumentsArePassedConvertedAndDefaulted) {
    IDispatch* format = Create(u"Tolvane.WAVEFORMATEX");
    ASSERT_NE(format, nullptr);
    const BYTE record[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0};
    // Address put with the address as a string: converted to the declared type.
    char text[32];
    std::snprintf(text, sizeof text, "%lld", (long long)reinterpret_cast<LONG_PTR>(record));
    std::u16string wide(text, text + std::strlen(text));
    VARIANT address{};
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(wide.c_str());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&address, &put, 1, 1};
    EXPECT_HR(
        format->Invoke(7, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
        S_OK);
    VariantClear(&address);

    // A get through method-or-get flags, as scripting hosts call.
    DISPPARAMS none{};
    VARIANT result{};
    EXPECT_HR(format->Invoke(3, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result,
                             nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 44100);

    struct Bad {
        const char* label;
        DISPID id;
        WORD flags;
        VARIANT arg;
        bool named;
        HRESULT expected;
    };
    VARIANT word{};
    word.vt = VT_BSTR;
    word.bstrVal = SysAllocString(u"not a number");
    const Bad bad[] = {
        {"a string that is no number", 7, DISPATCH_PROPERTYPUT, word, true, DISP_E_TYPEMISMATCH},
        {"an argument for a get", 3, DISPATCH_PROPERTYGET, Long(1), false, DISP_E_BADPARAMCOUNT},
        {"no such member", 99, DISPATCH_METHOD, Long(1), false, DISP_E_MEMBERNOTFOUND},
        {"a put of a get-only property", 3, DISPATCH_PROPERTYPUT, Long(1), true,
         DISP_E_MEMBERNOTFOUND},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.label);
        VARIANT arg = c.arg;
        DISPPARAMS p{&arg, c.named ? &put : nullptr, 1, c.named ? 1u : 0u};
        UINT argErr = 99;
        EXPECT_HR(format->Invoke(c.id, IID_NULL, 0, c.flags, &p, nullptr, nullptr, &argErr),
                  c.expected);
        if (c.expected == DISP_E_TYPEMISMATCH) {
            EXPECT_EQ(argErr, 0u);
        }
    }
    VariantClear(&word);
    format->Release();

    // Play without its argument reaches the member with the empty name (a
    // stop, S_OK with nothing playing) instead of failing for the missing
    // argument.
    IDispatch* dest = Create(u"Quembrisk.IVirtualDevDest");
    EXCEPINFO exception{};
    EXPECT_HR(dest->Invoke(9, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &exception, nullptr),
              S_OK);
    EXPECT_HR(dest->Invoke(11, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    dest->Release();
}

TEST_F(LateBinding, FailuresWithErrorInformationBecomeExceptions) {
    IDispatch* file = Create(u"Tolvane.MemoryFile");
    ASSERT_NE(file, nullptr);
    VARIANT name{};
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"/no/such/file.wav");
    DISPPARAMS params{&name, nullptr, 1, 0};
    EXCEPINFO exception{};
    EXPECT_HR(file->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &exception, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_HR(exception.scode, E_INVALIDARG);
    EXPECT_HR(file->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              E_INVALIDARG);
    VariantClear(&name);
    file->Release();
}

TEST_F(LateBinding, ErrorInformationOfTheStreamingObjects) {
    IDispatch* source = Create(u"Pardalix.VirtualDevSource");
    ASSERT_NE(source, nullptr);
    ISupportErrorInfo* support = nullptr;
    ASSERT_HR(source->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)),
              S_OK);
    EXPECT_HR(support->InterfaceSupportsErrorInfo(IID_IVirtualDevSource), S_OK);
    EXPECT_HR(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    support->Release();
    source->Release();
}

} // namespace
} // namespace server_test

namespace server_test {
namespace {

TEST(ReportError, SetsTheStreamingObjectsErrorInformation) {
    EXPECT_HR(tolvane::ReportError(CLSID_VirtualDevSource, E_FAIL, "Unable to create the event."),
              E_FAIL);
    IErrorInfo* info = nullptr;
    ASSERT_HR(GetErrorInfo(0, &info), S_OK);
    GUID guid{};
    BSTR source = nullptr, description = nullptr, help = nullptr;
    DWORD context = 7;
    info->GetGUID(&guid);
    info->GetSource(&source);
    info->GetDescription(&description);
    info->GetHelpFile(&help);
    info->GetHelpContext(&context);
    EXPECT_EQ(guid, CLSID_VirtualDevSource);
    EXPECT_EQ(std::u16string(source), u"VirtualDevSource");
    EXPECT_EQ(std::u16string(description), u"Unable to create the event.");
    EXPECT_EQ(help, nullptr);
    EXPECT_EQ(context, 0u);
    SysFreeString(source);
    SysFreeString(description);
    info->Release();
}

} // namespace
} // namespace server_test
