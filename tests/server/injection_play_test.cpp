// VirtualDevDest playing PCM files and their images in memory into the
// record ring.
#include "injection_fixture.h"

#include "support/results.h"
#include "support/test_root.h"
#include "support/wave_images.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace server_test {
namespace {

using test_support::InRoot;
using testing::ElementsAre;
using testing::UnorderedElementsAre;
using namespace wave_images;

// The stream is a temporary that is destroyed at the end of its statement, so the file is written
// and closed before the path is returned.
std::string WriteWave(const std::string& name, const WAVEFORMATEX& format,
                      const std::string& data) {
    std::string path = InRoot(name);
    std::ofstream(path, std::ios::binary) << Riff(Fmt(format) + Chunk("data", data));
    return path;
}

// The values go 1, 8, 15 and so on modulo 256 and come round after 256 bytes, so a copy that
// starts a few bytes off or skips some does not match.
std::string Pattern(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = char(i * 7 + 1);
    return bytes;
}

class InjectionPlay : public Injection {
protected:
    void SetUp() override {
        Injection::SetUp();
        if (HasFatalFailure())
            return;
        sink_.onRequest = [](const InjectionSink::Request& request) {
            memset(request.region, 0x11, size_t(request.size));
        };
        ASSERT_HR(dest_->put_Connected(VARIANT_TRUE), S_OK);
    }

    // Widens the path char by char, which is right for ASCII paths alone. The string stays the
    // caller's, so it is freed once Play has returned.
    HRESULT PlayFile(const std::string& path) {
        BSTR name = SysAllocStringLen(nullptr, UINT(path.size()));
        for (size_t i = 0; i < path.size(); ++i)
            name[i] = char16_t(path[i]);
        HRESULT hr = dest_->Play(name);
        SysFreeString(name);
        return hr;
    }

    // The reports and events since the last call.
    std::vector<std::string> TakeEvents() {
        std::vector<std::string> events = sink_.Events();
        sink_.Clear();
        return events;
    }
};

TEST_F(InjectionPlay, RefusesWithoutAStreamAndFilesThatAreNotPcm) {
    std::string pcm = WriteWave("pcm.wav", Pcm(1, 8000, 8), Pattern(100));
    EXPECT_HR(PlayFile(pcm), E_FAIL);
    EXPECT_EQ(ErrorDescription(), "Not in streaming mode.");
    OpenStream(1, 8, 8000);
    std::string adpcm = WriteWave("adpcm.wav", Format(0x0055, 1, 8000, 0), Pattern(100));
    for (const std::string& path : {InRoot("missing.wav"), adpcm}) {
        SCOPED_TRACE(path);
        EXPECT_HR(PlayFile(path), E_INVALIDARG);
        EXPECT_EQ(ErrorDescription(), "Current version supports PCM .wav only.");
    }
    EXPECT_HR(dest_->PlayFromMemory(0, 0), S_OK) << "a stop with nothing playing";
    EXPECT_HR(dest_->Play(nullptr), S_OK);
    TakeEvents();
    Take(500);
    EXPECT_EQ(sink_.Count("request"), 1u) << "nothing was stored";
    EXPECT_EQ(sink_.Count("debug 3"), 0u);
}

// The file's bytes go in unchanged, in precedence over the host; where they
// end inside a region the rest is silence, and the next fill ends the play.
TEST_F(InjectionPlay, PlaysAFileOfAnotherFormatUnchangedWithAWarning) {
    OpenStream(1, 8, 8000);
    std::string data = Pattern(100);
    std::string path = WriteWave("stereo.wav", Pcm(2, 44100, 16), data);
    TakeEvents();
    ASSERT_HR(PlayFile(path), S_OK);
    EXPECT_THAT(
        TakeEvents(),
        ElementsAre("debug 10 Warning! The format of input .wav file not same as streaming.",
                    "debug 3 Start playing."));
    Take(2000); // region [0, 2000): the file's 100 bytes, then silence
    Take(2000); // region [2000, 4000): no data left, silence, the end
    ASSERT_TRUE(Pump([&] { return sink_.Has("playend"); }));
    EXPECT_THAT(TakeEvents(), ElementsAre("debug 0 Start play file:'" + path + "'.",
                                          "debug 2 End of playing.", "playend"))
        << "no data request while the file plays";
    std::vector<uint8_t> taken = Take(RingSize());
    EXPECT_EQ(std::string(taken.begin(), taken.begin() + 100), data);
    EXPECT_EQ(std::vector<uint8_t>(taken.begin() + 100, taken.end()),
              std::vector<uint8_t>(taken.size() - 100, 0x80));
    EXPECT_THAT(TakeEvents(), ElementsAre("request 4000 @0")) << "the host again";
}

TEST_F(InjectionPlay, PlaysAMemoryFileAndStopsOnRequest) {
    OpenStream(2, 16, 8000); // a ring of 16,000 bytes
    std::string data = Pattern(100000);
    std::string path = WriteWave("long.wav", Pcm(2, 8000, 16), data);
    IMemoryFile* file = nullptr;
    ASSERT_HR(CoCreateInstance(CLSID_MemoryFile, nullptr, CLSCTX_ALL, IID_IMemoryFile,
                               reinterpret_cast<void**>(&file)),
              S_OK);
    BSTR name = SysAllocStringLen(nullptr, UINT(path.size()));
    for (size_t i = 0; i < path.size(); ++i)
        name[i] = char16_t(path[i]);
    ASSERT_HR(file->Load(name), S_OK);
    SysFreeString(name);
    LONG_PTR address = 0;
    LONG size = 0;
    file->get_MemoryAddress(&address);
    file->get_MemorySize(&size);
    TakeEvents();
    ASSERT_HR(dest_->PlayFromMemory(address, INT(size)), S_OK);
    EXPECT_THAT(TakeEvents(), ElementsAre("debug 3 Start playing.")) << "the same format";
    Take(3000);
    std::vector<uint8_t> taken = Take(RingSize());
    EXPECT_EQ(std::string(taken.begin() + 13000, taken.end()), data.substr(0, 3000));
    ASSERT_HR(dest_->PlayFromMemory(0, 0), S_OK);
    ASSERT_TRUE(Pump([&] { return sink_.Has("playend"); }));
    // A routed report has no fixed place among the sent notifications.
    EXPECT_THAT(TakeEvents(), UnorderedElementsAre("debug 0 Start play file:':MemoryFile'.",
                                                   "debug 0 Stop playing.",
                                                   "debug 2 End of playing.", "playend"));
    Take(8);
    EXPECT_EQ(sink_.Count("request"), 1u) << "the host again after the stop";
    file->Release();
}

// A new request while a file plays replaces it at the next fill: the running
// one ends (with its OnPlayEnd) and the new one starts.
TEST_F(InjectionPlay, ANewRequestReplacesTheRunningFile) {
    OpenStream(1, 8, 8000);
    std::string first = WriteWave("first.wav", Pcm(1, 8000, 8), std::string(20000, 'a'));
    std::string second = WriteWave("second.wav", Pcm(1, 8000, 8), std::string(20000, 'b'));
    TakeEvents();
    ASSERT_HR(PlayFile(first), S_OK);
    Take(100);
    ASSERT_HR(PlayFile(second), S_OK);
    Take(100);
    std::vector<uint8_t> taken = Take(RingSize());
    EXPECT_EQ(std::string(taken.end() - 200, taken.end() - 100), std::string(100, 'a'));
    EXPECT_EQ(std::string(taken.end() - 100, taken.end()), std::string(100, 'b'));
    ASSERT_TRUE(Pump([&] { return sink_.Has("debug 0 Start play file:'" + second + "'."); }));
    std::vector<std::string> events = TakeEvents();
    auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e); };
    EXPECT_LT(at("playend"), at("debug 0 Start play file:'" + second + "'."));
    EXPECT_EQ(std::count(events.begin(), events.end(), "playend"), 1);
    EXPECT_EQ(sink_.Count("request"), 0u);
}

// A file that vanished between the check and the worker's open: the report,
// then the end of playing on the same fill.
TEST_F(InjectionPlay, AFileGoneBeforeTheWorkerOpensItEndsAtOnce) {
    OpenStream(1, 8, 8000);
    std::string path = WriteWave("brief.wav", Pcm(1, 8000, 8), Pattern(50));
    ASSERT_HR(PlayFile(path), S_OK);
    ASSERT_EQ(remove(path.c_str()), 0);
    TakeEvents();
    std::vector<uint8_t> taken = Take(300);
    ASSERT_TRUE(Pump([&] { return sink_.Has("playend"); }));
    EXPECT_THAT(TakeEvents(),
                UnorderedElementsAre(testing::StartsWith("debug 0 Can not start the playing ("),
                                     "debug 2 End of playing.", "playend"));
    EXPECT_EQ(std::vector<uint8_t>(taken.begin(), taken.end()), std::vector<uint8_t>(300, 0x11))
        << "the primed bytes; the region refilled is silence";
}

} // namespace
} // namespace server_test
