// The two virtual devices as programs reach them: through the wave API, with
// the driver listed after the real driver, a fast simulated card chosen for
// both directions, and a host of the channels running in this process.
#include "machine.h"

#include "support/results.h"
#include "support/test_root.h"
#include "support/ui_log.h"
#include "support/wave_header.h"

#include <channelhost/channel_host.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

using namespace driver_test;
using morlenk::BUFFER_SIZE;
namespace ui = test_support::ui;

namespace {

// The derived fields have to agree with the others: 2 channels of 16 bits make blocks of 4 bytes,
// and 44100 blocks a second make 176400 bytes.
constexpr WAVEFORMATEX kStereo16{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// Makes test data that shows lost, repeated or swapped parts. The step of 31 alone would repeat
// after 256 bytes; adding i >> 8 shifts each such block, so with seed 1 byte 0 is 1 and byte 256
// is 2. Different seeds keep the buffers of one test apart.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(seed + i * 31 + (i >> 8));
    return bytes;
}

// Turns the file's text into unsigned bytes, so it compares directly with a pattern.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string bytes = test_support::ReadFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The number of the wave device of that name, of either direction.
template <class Caps, class GetCaps>
UINT FindDevice(UINT count, GetCaps getCaps, const char16_t* name) {
    // Device numbers depend on which other drivers are present, so the device is found by its
    // name. If none matches, the test is marked as failed and the mapper's number is returned,
    // since a value is needed.
    for (UINT device = 0; device < count; ++device) {
        Caps caps{};
        if (getCaps(device, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::u16string(caps.szPname) == name)
            return device;
    }
    ADD_FAILURE() << "no such wave device";
    return WAVE_MAPPER;
}

// The driver has to be registered before this is called, or the wave API does not list its device.
UINT FindOutput(const char16_t* name) {
    return FindDevice<WAVEOUTCAPSW>(waveOutGetNumDevs(), waveOutGetDevCapsW, name);
}

UINT FindInput(const char16_t* name) {
    return FindDevice<WAVEINCAPSW>(waveInGetNumDevs(), waveInGetDevCapsW, name);
}

// A host of one channel on a thread of its own, collecting what it gets.
class HostThread {
public:
    explicit HostThread(bool capture, bool mix = false) : capture_(capture) {
        bool connected = capture ? host_.ConnectCapture() : host_.ConnectInject(mix);
        EXPECT_TRUE(connected) << host_.error();
        thread_ = std::thread([this] {
            if (capture_) {
                channel_host::CaptureSink sink;
                sink.data = [this](const uint8_t* data, uint32_t size) {
                    received.insert(received.end(), data, data + size);
                };
                sink.overrun = [this](uint64_t bytes) { lost += bytes; };
                complete = host_.RunCapture(sink, 1, 20000);
            } else {
                complete = host_.RunInject(channel_host::CounterSource(), 1, 20000);
            }
        });
    }
    // Waits until the stream has closed.
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }
    ~HostThread() {
        host_.Stop();
        Join();
    }

    std::vector<uint8_t> received;
    uint64_t lost = 0;
    bool complete = false;

private:
    bool capture_;
    channel_host::Host host_;
    std::thread thread_;
};

class VirtualDevices : public testing::Test {
protected:
    void SetUp() override {
        // First of all, because the pose decides under which root the choice below is stored and
        // has to be in place before the driver is loaded.
        PoseAs(6, 1);
        sink_ = test_support::InRoot("played.raw");
        card_ = AddCard("Speakers", true, true, "counter", "file:" + sink_, 0);
        RegisterDriver();
        // Version 6.1 works with endpoints, so each direction stores its own endpoint path and not
        // the interface path.
        StoreChoice(true, card_.renderEndpoint, "Speakers");
        StoreChoice(false, card_.captureEndpoint, "Speakers");
        // Resets itself after each wait and starts unsignalled; the wave API sets it for the
        // notifications of an output stream.
        event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override { CloseHandle(event_); }

    // Plays buffers to a device and waits until the card handed each back.
    void Play(UINT device, const std::vector<std::vector<uint8_t>>& buffers, bool reset = false) {
        HWAVEOUT out = nullptr;
        ASSERT_MMR(waveOutOpen(&out, device, &kStereo16, DWORD_PTR(event_), 0, CALLBACK_EVENT),
                   MMSYSERR_NOERROR);
        std::vector<WAVEHDR> headers(buffers.size());
        for (size_t i = 0; i < buffers.size(); ++i) {
            headers[i].lpData = reinterpret_cast<LPSTR>(const_cast<uint8_t*>(buffers[i].data()));
            headers[i].dwBufferLength = DWORD(buffers[i].size());
            ASSERT_MMR(waveOutPrepareHeader(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            ASSERT_MMR(waveOutWrite(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
        if (reset) {
            EXPECT_MMR(waveOutReset(out), MMSYSERR_NOERROR);
        }
        for (WAVEHDR& header : headers) {
            while (!test_support::IsDone(header))
                ASSERT_EQ(WaitForSingleObject(event_, 20000), WAIT_OBJECT_0);
            waveOutUnprepareHeader(out, &header, sizeof(WAVEHDR));
        }
        EXPECT_MMR(waveOutClose(out), MMSYSERR_NOERROR);
    }

    // Records buffers of the given size from a device. A buffer is taken only
    // after its notification: the driver puts the host's bytes into it on the
    // card's thread after the card has already marked it done.
    std::vector<uint8_t> Record(UINT device, size_t buffers, size_t size) {
        struct Returned {
            std::mutex mutex;
            std::condition_variable changed;
            size_t count = 0;
        } returned;
        auto notify = [](HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
            if (message != WIM_DATA)
                return;
            auto* r = reinterpret_cast<Returned*>(instance);
            std::lock_guard lock(r->mutex);
            ++r->count;
            r->changed.notify_all();
        };
        void (*callback)(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) = notify;
        HWAVEIN in = nullptr;
        EXPECT_MMR(waveInOpen(&in, device, &kStereo16, DWORD_PTR(callback), DWORD_PTR(&returned),
                              CALLBACK_FUNCTION),
                   MMSYSERR_NOERROR);
        std::vector<std::vector<uint8_t>> data(buffers, std::vector<uint8_t>(size, 0xEE));
        std::vector<WAVEHDR> headers(buffers);
        for (size_t i = 0; i < buffers; ++i) {
            headers[i].lpData = reinterpret_cast<LPSTR>(data[i].data());
            headers[i].dwBufferLength = DWORD(size);
            waveInPrepareHeader(in, &headers[i], sizeof(WAVEHDR));
            waveInAddBuffer(in, &headers[i], sizeof(WAVEHDR));
        }
        EXPECT_MMR(waveInStart(in), MMSYSERR_NOERROR);
        std::vector<uint8_t> recorded;
        for (size_t i = 0; i < buffers; ++i) {
            {
                std::unique_lock lock(returned.mutex);
                EXPECT_TRUE(returned.changed.wait_for(lock, std::chrono::seconds(20),
                                                      [&] { return returned.count > i; }));
            }
            recorded.insert(recorded.end(), data[i].begin(),
                            data[i].begin() + headers[i].dwBytesRecorded);
            waveInUnprepareHeader(in, &headers[i], sizeof(WAVEHDR));
        }
        EXPECT_MMR(waveInClose(in), MMSYSERR_NOERROR);
        return recorded;
    }

    std::string sink_;
    platform::cards::Card card_;
    HANDLE event_ = nullptr;
};

TEST_F(VirtualDevices, OneDeviceEachWhateverTheCardsWithExactCapabilities) {
    auto wod = Export<DRIVERMESSAGEPROC>("wodMessage");
    auto wid = Export<DRIVERMESSAGEPROC>("widMessage");
    EXPECT_EQ(wod(0, WODM_GETNUMDEVS, 0, 0, 0), 1u);
    EXPECT_EQ(wid(0, WIDM_GETNUMDEVS, 0, 0, 0), 1u);

    WAVEOUTCAPSW out;
    memset(&out, 0xCC, sizeof out);
    EXPECT_MMR(wod(0, WODM_GETDEVCAPS, 0, DWORD_PTR(&out), 0), MMSYSERR_NOERROR);
    EXPECT_EQ(out.wMid, 1);
    EXPECT_EQ(out.wPid, 15);
    EXPECT_EQ(out.vDriverVersion, 0x0400u);
    EXPECT_EQ(std::u16string(out.szPname), u"Virtual Device Playback");
    EXPECT_EQ(out.szPname[24], 0xCCCC) << "nothing after the name's terminator is touched";
    EXPECT_EQ(out.dwFormats, 0xDFFFu);
    EXPECT_EQ(out.wChannels, 2);
    EXPECT_EQ(out.wReserved1, 0xCCCC);
    EXPECT_EQ(out.dwSupport, 0x2Cu);

    WAVEINCAPSW in;
    memset(&in, 0xCC, sizeof in);
    EXPECT_MMR(wid(0, WIDM_GETDEVCAPS, 0, DWORD_PTR(&in), 0), MMSYSERR_NOERROR);
    EXPECT_EQ(in.wPid, 14);
    EXPECT_EQ(std::u16string(in.szPname), u"Virtual Device Record");
    EXPECT_EQ(in.szPname[22], 0xCCCC);
    EXPECT_EQ(in.dwFormats, 0x0FFFu);
    EXPECT_EQ(in.wReserved1, 0xCCCC);
}

// Does without the fixture, which would add a card; the wave API then has nothing but the driver's
// own devices to count.
TEST(VirtualDevicesWithoutCards, AreStillOneDeviceEach) {
    PoseAs(6, 1);
    RegisterDriver();
    EXPECT_EQ(Export<DRIVERMESSAGEPROC>("wodMessage")(0, WODM_GETNUMDEVS, 0, 0, 0), 1u);
    EXPECT_EQ(Export<DRIVERMESSAGEPROC>("widMessage")(0, WIDM_GETNUMDEVS, 0, 0, 0), 1u);
    EXPECT_EQ(waveOutGetNumDevs(), 1u) << "the virtual device alone";
    EXPECT_EQ(waveInGetNumDevs(), 1u);
}

TEST_F(VirtualDevices, PlayedBuffersReachTheCardAndTheHostInOrder) {
    // Connected before playing starts, so that the host receives the stream from its first byte.
    HostThread host(true);
    // The last buffer is shorter than the others, so the test also covers a stream whose buffers
    // differ in length, 44280 bytes in all.
    std::vector<std::vector<uint8_t>> buffers = {Pattern(17640, 1), Pattern(17640, 2),
                                                 Pattern(9000, 3)};
    Play(FindOutput(u"Virtual Device Playback"), buffers);
    host.Join();
    std::vector<uint8_t> all;
    for (auto& buffer : buffers)
        all.insert(all.end(), buffer.begin(), buffer.end());
    EXPECT_TRUE(host.complete);
    EXPECT_EQ(host.received, all);
    // The same bytes have to arrive in both places: the copy to the host must not cost the card
    // any of them.
    EXPECT_EQ(ReadBytes(sink_), all) << "the card played every byte";
}

TEST_F(VirtualDevices, WithoutAHostTheCardStillPlaysAndTheChannelStaysAlone) {
    std::vector<std::vector<uint8_t>> buffers = {Pattern(8000, 4), Pattern(8000, 5)};
    Play(FindOutput(u"Virtual Device Playback"), buffers);
    std::vector<uint8_t> all = buffers[0];
    all.insert(all.end(), buffers[1].begin(), buffers[1].end());
    EXPECT_EQ(ReadBytes(sink_), all);
    // Looks at the shared channel directly, asking for the output side alone. An unmoved write
    // position shows that the driver did not copy for a host that is not there.
    morlenk::OutChannel* channel = nullptr;
    Export<void (*)(morlenk::OutChannel**, morlenk::InChannel**)>("GetSharePointer")(&channel,
                                                                                     nullptr);
    EXPECT_EQ(channel->header.writePos, 0u) << "opened, but nothing copied";
    EXPECT_EQ(channel->header.unreadBytes, 0);
}

TEST_F(VirtualDevices, AResetHandsEveryBufferBackAndEachIsCopiedWhole) {
    platform::cards::ChangeCard(card_.id, [] {
        platform::cards::CardChanges changes;
        changes.speed = 1; // real time, so the reset finds the buffers still queued
        return changes;
    }());
    HostThread host(true);
    // Together within the ring, which a slow host may drain only after all three.
    std::vector<std::vector<uint8_t>> buffers = {Pattern(40000, 6), Pattern(40000, 7),
                                                 Pattern(40000, 8)};
    // The three buffers are 120000 bytes, about 0.68 seconds of sound at 176400 bytes a second, so
    // the reset right after the last write cuts playback short.
    Play(FindOutput(u"Virtual Device Playback"), buffers, true);
    host.Join();
    std::vector<uint8_t> all;
    for (auto& buffer : buffers)
        all.insert(all.end(), buffer.begin(), buffer.end());
    // The host still gets everything, unlike the card: a buffer handed back by a reset is copied
    // like one that was played.
    EXPECT_EQ(host.received, all);
    EXPECT_LT(ReadBytes(sink_).size(), all.size()) << "not everything was played";
}

TEST_F(VirtualDevices, ABufferLargerThanTheRingReachesTheHostAsALapWithEveryByteAccounted) {
    HostThread host(true);
    std::vector<uint8_t> large = Pattern(200000, 9);
    // One buffer alone: a host that reads a lapped ring while the driver
    // writes the next buffer over its oldest bytes can get some of those
    // instead (the ring has no lock); that is the overrun's own limit.
    Play(FindOutput(u"Virtual Device Playback"), {large});
    host.Join();
    EXPECT_EQ(ReadBytes(sink_).size(), large.size()) << "played whole";
    EXPECT_EQ(host.received.size() + host.lost, large.size()) << "every byte taken or reported";
    EXPECT_EQ(host.lost, large.size() - BUFFER_SIZE);
    EXPECT_TRUE(
        std::equal(host.received.begin(), host.received.end(), large.end() - host.received.size()))
        << "what was lost came before what was kept";
}

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until the test has stored its list in the window, so messages sent during creation are
    // only passed on.
    auto* seen = reinterpret_cast<std::vector<UINT>*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // The open, close and done messages of wave output have consecutive numbers, so one range
    // covers the three of them.
    if (seen && message >= MM_WOM_OPEN && message <= MM_WOM_DONE)
        seen->push_back(message);
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(VirtualDevices, AWindowGetsItsNotificationsAsMessages) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.lpszClassName = "Program";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    HWND window =
        CreateWindowExA(0, "Program", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    std::vector<UINT> seen;
    SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(&seen));
    HWAVEOUT out = nullptr;
    ASSERT_MMR(waveOutOpen(&out, FindOutput(u"Virtual Device Playback"), &kStereo16,
                           DWORD_PTR(window), 0, CALLBACK_WINDOW),
               MMSYSERR_NOERROR);
    std::vector<uint8_t> data = Pattern(4000, 1);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(data.data());
    header.dwBufferLength = DWORD(data.size());
    waveOutPrepareHeader(out, &header, sizeof header);
    waveOutWrite(out, &header, sizeof header);
    MSG message;
    while (!test_support::IsDone(header) || seen.size() < 2) {
        if (GetMessageA(&message, nullptr, 0, 0) > 0)
            DispatchMessageA(&message);
    }
    waveOutUnprepareHeader(out, &header, sizeof header);
    waveOutClose(out);
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    EXPECT_THAT(seen, testing::ElementsAre(MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE));
    DestroyWindow(window);
}

TEST_F(VirtualDevices, AFormatQueryWithoutAChoiceShowsTheDialogAndTouchesNothingElse) {
    HKEY key;
    RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS, &key);
    RegDeleteTreeA(key, "Veldroc");
    RegCloseKey(key);
    ui::WriteScript({ui::Click(1001)});
    UINT device = FindOutput(u"Virtual Device Playback");
    EXPECT_MMR(waveOutOpen(nullptr, device, &kStereo16, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    WAVEFORMATEX odd = kStereo16;
    odd.wBitsPerSample = 24;
    odd.nBlockAlign = 6;
    odd.nAvgBytesPerSec = 44100 * 6;
    EXPECT_MMR(waveOutOpen(nullptr, device, &odd, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT)
        << "the real card decides";
    EXPECT_EQ(ui::ReadLog().dialogs.size(), 1u) << "the choice was made once and kept";
    EXPECT_EQ(StoredValue("FriendlyName_play"), "Speakers");
    morlenk::OutChannel* channel = nullptr;
    Export<void (*)(morlenk::OutChannel**, morlenk::InChannel**)>("GetSharePointer")(&channel,
                                                                                     nullptr);
    EXPECT_EQ(channel->header.lastMessage, 0) << "a query opens no stream";
    Play(device, {Pattern(100, 1)}); // the callback slot is free
}

TEST_F(VirtualDevices, NoChoiceAndTheDialogClosedMeansNoDriver) {
    HKEY key;
    RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS, &key);
    RegDeleteTreeA(key, "Veldroc");
    RegCloseKey(key);
    ui::WriteScript({ui::Close()});
    HWAVEOUT out = nullptr;
    EXPECT_MMR(
        waveOutOpen(&out, FindOutput(u"Virtual Device Playback"), &kStereo16, 0, 0, CALLBACK_NULL),
        MMSYSERR_NODRIVER);
}

// Stored values the driver cannot use count as no choice at all: the open
// shows the dialog, and with the dialog closed there is no driver.
TEST_F(VirtualDevices, AStoredChoiceThatCannotBeUsedCountsAsMissing) {
    struct Case {
        const char* what;
        DWORD type;
        std::string data;
    };
    const Case cases[] = {
        {"a number instead of text", REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
        {"a path of 300 bytes", REG_SZ, std::string(299, 'p') + '\0'},
        {"a path that fills the field with no room for its end", REG_SZ,
         std::string(255, 'p') + '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HKEY key = nullptr;
        ASSERT_EQ(
            RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Veldroc\\Morlenk", 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
        RegSetValueExA(key, "DevNode_play", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                       DWORD(c.data.size()));
        RegCloseKey(key);
        ui::WriteScript({ui::Close()});
        size_t dialogsBefore = ui::ReadLog().dialogs.size();
        HWAVEOUT out = nullptr;
        EXPECT_MMR(waveOutOpen(&out, FindOutput(u"Virtual Device Playback"), &kStereo16, 0, 0,
                               CALLBACK_NULL),
                   MMSYSERR_NODRIVER);
        EXPECT_EQ(ui::ReadLog().dialogs.size(), dialogsBefore + 1);
    }
}

TEST_F(VirtualDevices, ACardWithoutAPlaybackDeviceIsToldThenTheDialogComes) {
    StoreChoice(true, card_.captureEndpoint, "Microphone"); // an endpoint of the other direction
    // Answers are used in the order the windows appear: the message box first, then the dialog.
    ui::WriteScript({ui::Answer("OK"), ui::Close()});
    HWAVEOUT out = nullptr;
    MMRESULT result =
        waveOutOpen(&out, FindOutput(u"Virtual Device Playback"), &kStereo16, 0, 0, CALLBACK_NULL);
    EXPECT_NE(result, MMSYSERR_NOERROR) << "the real card answers for the open";
    ui::Log log = ui::ReadLog();
    ASSERT_EQ(log.messageBoxes.size(), 1u);
    // The name in the message is the stored one, "Microphone", although the card itself was added
    // as "Speakers".
    EXPECT_EQ(log.messageBoxes[0].text,
              "Unable to open sound card 'Microphone', please re-configure the setting.");
    EXPECT_EQ(log.dialogs.size(), 1u);
    // The log holds boxes and dialogs in separate lists, so only this combined order can show
    // which came first.
    EXPECT_THAT(log.order, testing::ElementsAre(testing::StartsWith("messagebox"),
                                                testing::StartsWith("dialog")));
}

TEST_F(VirtualDevices, ASecondStreamOfADirectionIsRefusedInOneProcess) {
    UINT device = FindOutput(u"Virtual Device Playback");
    HWAVEOUT first = nullptr, second = nullptr;
    ASSERT_MMR(waveOutOpen(&first, device, &kStereo16, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_MMR(waveOutOpen(&second, device, &kStereo16, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    EXPECT_MMR(waveOutClose(first), MMSYSERR_NOERROR);
    ASSERT_MMR(waveOutOpen(&second, device, &kStereo16, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_MMR(waveOutClose(second), MMSYSERR_NOERROR);
}

TEST_F(VirtualDevices, WithoutAHostTheRecordingIsTheCardsOwn) {
    std::vector<uint8_t> recorded = Record(FindInput(u"Virtual Device Record"), 3, 4000);
    ASSERT_EQ(recorded.size(), 12000u);
    // The card's counter runs on across buffers and wraps at 256: byte 4000, the first of the
    // second buffer, is 4000 - 15 * 256 = 160.
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(recorded[i], uint8_t(i)) << i;
}

// The host refills the ring after each buffer; a card recording faster than
// real time would outrun it and read the ring's old bytes again.
void RecordInRealTime(const platform::cards::Card& card, const char* source) {
    // Called before recording starts; the source decides what the card itself would deliver, which
    // the two tests below choose differently.
    platform::cards::CardChanges changes;
    changes.speed = 1;
    changes.source = source;
    platform::cards::ChangeCard(card.id, changes);
}

TEST_F(VirtualDevices, AHostReplacesTheRecording) {
    RecordInRealTime(card_, "counter");
    HostThread host(false);
    // Four buffers are 160000 bytes, about 0.9 seconds in real time, which leaves the host time to
    // fill the ring after the open.
    std::vector<uint8_t> recorded = Record(FindInput(u"Virtual Device Record"), 4, 40000);
    host.Join();
    // The host primes the ring at the open; the first buffers may come before
    // that and hold the ring's silence, whole.
    size_t first = 0;
    // Skips the leading silence and also the counter's own first byte, which cannot be told apart
    // from it.
    while (first < recorded.size() && recorded[first] == 0)
        ++first;
    ASSERT_LT(first, recorded.size());
    // Steps back by the value found. After one silent buffer, bytes 0 to 40000 are 0 and byte
    // 40001 is 1, so the stream starts at 40000. Without any silence the first non-zero byte is 1
    // at position 1, and the start is 0.
    size_t start = first - recorded[first]; // the counter's first byte is itself 0
    for (size_t i = start; i < recorded.size(); ++i)
        ASSERT_EQ(recorded[i], uint8_t(i - start)) << i;
}

TEST_F(VirtualDevices, AHostMixesIntoTheRecording) {
    // With silence from the card, everything heard in the recording comes from the host, so the
    // mixing can be computed exactly.
    RecordInRealTime(card_, "silence");
    HostThread host(false, true);
    std::vector<uint8_t> recorded = Record(FindInput(u"Virtual Device Record"), 2, 40000);
    host.Join();
    // Silence mixed with the counting bytes: each 16-bit sample halved. No
    // counter sample is 0 (its high byte is odd), so the host's stream starts
    // at the first sample that is not silence.
    size_t start = 0;
    // Moves in whole samples, so start stays even and low and high bytes are not swapped. Both
    // bytes have to be tested: the first mixed sample is 256 / 2 = 128, whose high byte is 0.
    while (start + 1 < recorded.size() && recorded[start] == 0 && recorded[start + 1] == 0)
        start += 2;
    ASSERT_LT(start + 1, recorded.size()) << "nothing was mixed in";
    for (size_t i = start; i + 1 < recorded.size(); i += 2) {
        // Low byte first. The cast to 16 bits restores the sign, without which the upper half of
        // the range would compare as large positive numbers.
        int16_t sample = int16_t(recorded[i] | (recorded[i + 1] << 8));
        // Rebuilds the host's sample from its position: at the start the bytes 0 and 1 give 256,
        // and at offset 128 the bytes 128 and 129 give -32384. The low byte is even at each step,
        // so halving leaves no remainder and rounding plays no part.
        int16_t injected = int16_t(uint8_t(i - start) | (uint8_t(i - start + 1) << 8));
        ASSERT_EQ(sample, injected / 2) << i;
    }
}

} // namespace

namespace {

TEST_F(VirtualDevices, AFaultInsideAMessageIsCaughtAndAnswersAnError) {
    auto wod = Export<DRIVERMESSAGEPROC>("wodMessage");
    auto wid = Export<DRIVERMESSAGEPROC>("widMessage");
    const DWORD_PTR unmapped = 16;            // the capabilities are written there
    for (int round = 0; round < 3; ++round) { // every fault, not just the first
        EXPECT_MMR(wod(0, WODM_GETDEVCAPS, 0, unmapped, 0), MMSYSERR_ERROR);
        EXPECT_MMR(wid(0, WIDM_GETDEVCAPS, 0, unmapped, 0), MMSYSERR_ERROR);
    }
    WAVEOUTCAPSW caps{};
    EXPECT_MMR(wod(0, WODM_GETDEVCAPS, 0, DWORD_PTR(&caps), 0), MMSYSERR_NOERROR);
    Play(FindOutput(u"Virtual Device Playback"), {Pattern(1000, 1)});
}

TEST(VirtualDevicesDeathTest, AFaultOutsideTheDriversMessagesStillEndsTheProgram) {
    // In this style the child is a newly started copy of the program that runs this test from its
    // beginning, so the pose and the loading of the driver are repeated there. This suits a
    // program that may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PoseAs(6, 1);
    // The driver has to be loaded first, as the test is about its fault handling staying out of
    // the program's own code.
    ASSERT_NE(Driver(), nullptr);
    // Volatile keeps the compiler from reasoning about the address or dropping the write, so the
    // fault really happens.
    volatile uintptr_t unmapped = 16;
    EXPECT_DEATH(*reinterpret_cast<volatile int*>(unmapped) = 1, "");
}

} // namespace
