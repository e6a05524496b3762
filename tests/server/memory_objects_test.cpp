// MemoryFile and CoWAVEFORMATEX, called early-bound as a C++ host does.
#include "server_fixture.h"

#include "support/results.h"

#include <support/test_root.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace server_test {
namespace {

class MemoryObjects : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_HR(Register(), S_OK);
    }
    template <class T> T* Create(REFCLSID clsid, REFIID iid) {
        T* object = nullptr;
        EXPECT_HR(
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(&object)),
            S_OK);
        return object;
    }
};

// Each char of the path becomes one UTF-16 unit, so the path has to be plain ASCII. The caller of
// a COM method owns its input strings, hence the BSTR is freed here whatever Load returns.
HRESULT Load(IMemoryFile* file, const std::string& path) {
    std::u16string wide(path.begin(), path.end());
    BSTR name = SysAllocString(wide.c_str());
    HRESULT hr = file->Load(name);
    SysFreeString(name);
    return hr;
}

TEST_F(MemoryObjects, MemoryFileHoldsAWholeFileOrNothing) {
    IMemoryFile* file = Create<IMemoryFile>(CLSID_MemoryFile, IID_IMemoryFile);
    ASSERT_NE(file, nullptr);
    LONG_PTR address = -1;
    LONG size = -1;
    EXPECT_HR(file->get_MemoryAddress(&address), S_OK);
    EXPECT_HR(file->get_MemorySize(&size), S_OK);
    EXPECT_EQ(address, 0);
    EXPECT_EQ(size, 0);
    EXPECT_HR(file->get_MemorySize(nullptr), E_INVALIDARG);

    std::vector<char> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    std::string path = test_support::InRoot("thousand.bin");
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_HR(Load(file, path), S_OK);
    file->get_MemoryAddress(&address);
    file->get_MemorySize(&size);
    ASSERT_EQ(size, 1000);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(address), bytes.data(), 1000), 0);

    EXPECT_HR(Load(file, test_support::InRoot("missing.wav")), E_INVALIDARG);
    file->get_MemoryAddress(&address);
    file->get_MemorySize(&size);
    EXPECT_EQ(address, 0) << "a failed load leaves the object empty";
    EXPECT_EQ(size, 0);

    std::string empty = test_support::InRoot("empty.bin");
    std::ofstream(empty, std::ios::binary).close();
    EXPECT_HR(Load(file, empty), S_OK);
    file->get_MemorySize(&size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(file->Release(), 0u);
}

struct Fields {
    LONG tag, channels, rate, bytes, align, bits;
    LONG_PTR address;
};

Fields Read(IWAVEFORMATEX* format) {
    // Zeroed first, so a getter that fails without writing reads as 0; the return codes are not
    // looked at.
    Fields f{};
    format->get_FormatTag(&f.tag);
    format->get_Channels(&f.channels);
    format->get_SamplesPerSec(&f.rate);
    format->get_AvgBytesPerSec(&f.bytes);
    format->get_BlockAlign(&f.align);
    format->get_BitsPerSample(&f.bits);
    format->get_Address(&f.address);
    return f;
}

TEST_F(MemoryObjects, WaveFormatShowsTheRecordAtAFixedAddress) {
    IWAVEFORMATEX* format = Create<IWAVEFORMATEX>(CLSID_CoWAVEFORMATEX, IID_IWAVEFORMATEX);
    ASSERT_NE(format, nullptr);
    Fields none = Read(format);
    EXPECT_EQ(none.address, 0) << "no record yet: every field reads 0";
    EXPECT_EQ(none.tag + none.channels + none.rate + none.bytes + none.align + none.bits, 0);
    EXPECT_HR(format->put_Address(0), E_INVALIDARG);

    // 2 channels, 44,100 Hz, 16-bit PCM, and two extra bytes.
    BYTE record[20] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1,
                       2, 0, 4, 0, 16,   0,    2, 0, 0xAA, 0xBB};
    ASSERT_HR(format->put_Address(reinterpret_cast<LONG_PTR>(record)), S_OK);
    Fields f = Read(format);
    EXPECT_EQ(f.tag, 1);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.rate, 44100);
    EXPECT_EQ(f.bytes, 176400);
    EXPECT_EQ(f.align, 4);
    EXPECT_EQ(f.bits, 16);
    ASSERT_NE(f.address, 0);
    EXPECT_NE(f.address, reinterpret_cast<LONG_PTR>(record)) << "the record is a copy";
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(f.address), record, 20), 0);

    // A second put copies the 18 bytes into the same record and keeps its
    // extra bytes; a cbSize larger than the room is cut to the room.
    BYTE mono[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 9, 0};
    ASSERT_HR(format->put_Address(reinterpret_cast<LONG_PTR>(mono)), S_OK);
    Fields g = Read(format);
    EXPECT_EQ(g.address, f.address);
    EXPECT_EQ(g.channels, 1);
    EXPECT_EQ(g.rate, 8000);
    const BYTE* held = reinterpret_cast<const BYTE*>(g.address);
    EXPECT_EQ(held[16], 2) << "cbSize claims only the two extra bytes there are";
    EXPECT_EQ(held[18], 0xAA);
    EXPECT_EQ(format->Release(), 0u);
}

TEST_F(MemoryObjects, StreamingObjectsStartWithAnAllZeroFormat) {
    for (const CLSID* clsid : {&CLSID_VirtualDevSource, &CLSID_VirtualDevDest}) {
        IDispatch* object = Create<IDispatch>(*clsid, IID_IDispatch);
        ASSERT_NE(object, nullptr);
        DISPPARAMS none{};
        VARIANT result{};
        DISPID waveFormat = *clsid == CLSID_VirtualDevSource ? 7 : 6;
        ASSERT_HR(object->Invoke(waveFormat, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result,
                                 nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(result.vt, VT_DISPATCH);
        IWAVEFORMATEX* format = nullptr;
        ASSERT_HR(
            result.pdispVal->QueryInterface(IID_IWAVEFORMATEX, reinterpret_cast<void**>(&format)),
            S_OK);
        Fields f = Read(format);
        ASSERT_NE(f.address, 0);
        const BYTE zero[18] = {};
        EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(f.address), zero, 18), 0);
        format->Release();
        VariantClear(&result);
        EXPECT_EQ(object->Release(), 0u);
    }
}

} // namespace
} // namespace server_test
