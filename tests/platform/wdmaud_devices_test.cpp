// wdmaud.drv's devices: counts per card and per path, numbering over the
// inventory, capabilities, accepted formats and the checks of an open.
#include "wdmaud_fixture.h"

#include "support/results.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

namespace {

using namespace wdmaud_test;
using platform::cards::Card;
using platform::cards::CardSettings;

// Cards of every shape: both directions, playback only, recording only, and
// one that is present but not active.
class WdmaudInventory : public testing::Test {
protected:
    // The order matters: active cards are numbered per direction as they were added. Playback is 0
    // for Both and 1 for Play only, recording is 0 for Both and 1 for Record only, and the
    // inactive card takes no number. A card added in between would shift the numbers the tests
    // use.
    void SetUp() override {
        both_ = AddCard({.friendlyName = "Both", .play = true, .record = true, .speed = 0});
        playOnly_ = AddCard({.friendlyName = "Play only", .play = true, .speed = 0});
        recordOnly_ = AddCard({.friendlyName = "Record only", .record = true, .speed = 0});
        inactive_ =
            AddCard({.friendlyName = "Gone", .play = true, .record = true, .active = false});
    }
    Card both_, playOnly_, recordOnly_, inactive_;
};

// The count comes back as the return value itself, not as a result code. A null path counts over
// all active cards; otherwise the raw pointer is passed on, so the string must outlive the call.
DWORD Count(DRIVERMESSAGEPROC proc, UINT message, const std::u16string* path) {
    return proc(0, message, 0, path ? reinterpret_cast<DWORD_PTR>(path->c_str()) : 0, 0);
}

std::string Upper(std::string text) {
    // The cast keeps bytes above 0x7F from reaching toupper as negative values, for which it is
    // undefined.
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST_F(WdmaudInventory, CountsPerCardAndPerPath) {
    const Driver& driver = TheDriver();
    EXPECT_EQ(Count(driver.wod, WODM_GETNUMDEVS, nullptr), 2u) << "Both and Play only";
    EXPECT_EQ(Count(driver.wid, WIDM_GETNUMDEVS, nullptr), 2u) << "Both and Record only";

    struct Case {
        std::string path;
        DWORD playback, recording;
    } cases[] = {
        {both_.interfacePath, 1, 1},
        {Upper(both_.interfacePath), 1, 1},
        {both_.renderEndpoint, 1, 0},
        {Upper(both_.captureEndpoint), 0, 1},
        {playOnly_.interfacePath, 1, 0},
        {recordOnly_.interfacePath, 0, 1},
        {recordOnly_.captureEndpoint, 0, 1},
        {inactive_.interfacePath, 0, 0},
        {inactive_.renderEndpoint, 0, 0},
        {both_.interfacePath + "x", 0, 0},
        {"", 0, 0},
    };
    // An interface path names the whole card and counts in both directions, an endpoint path just
    // in its own. Matching ignores case but takes the whole string, hence the 0 for the path with
    // an added "x". An empty path is not a missing one: it matches no card instead of standing for
    // all of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::u16string path = Wide(c.path);
        EXPECT_EQ(Count(driver.wod, WODM_GETNUMDEVS, &path), c.playback);
        EXPECT_EQ(Count(driver.wid, WIDM_GETNUMDEVS, &path), c.recording);
    }
}

TEST_F(WdmaudInventory, CapabilitiesFollowTheNumberingOverActiveCards) {
    const Driver& driver = TheDriver();
    WAVEOUTCAPSW out{};
    // Device 1 is a different card in each direction: Play only here, Record only in the recording
    // call below.
    ASSERT_MMR(driver.wod(1, WODM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&out), sizeof out),
               MMSYSERR_NOERROR);
    EXPECT_EQ(Narrow(out.szPname), "Play only");
    EXPECT_EQ(out.dwFormats, 0x000FFFFFu);
    EXPECT_EQ(out.wChannels, 2);
    EXPECT_EQ(out.dwSupport, WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_SAMPLEACCURATE);
    // Two active cards can play, so 2 is the first number past the end.
    EXPECT_MMR(driver.wod(2, WODM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&out), sizeof out),
               MMSYSERR_BADDEVICEID);
    EXPECT_MMR(driver.wod(0, WODM_GETDEVCAPS, 0, 0, sizeof out), MMSYSERR_INVALPARAM);

    WAVEINCAPSW in{};
    ASSERT_MMR(driver.wid(1, WIDM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&in), sizeof in),
               MMSYSERR_NOERROR);
    EXPECT_EQ(Narrow(in.szPname), "Record only");
    EXPECT_EQ(in.dwFormats, 0x000FFFFFu);

    // A short record gets what fits and nothing beyond it.
    WAVEOUTCAPSW partial;
    // WAVEOUTCAPSW has 8 bytes before szPname, two WORD ids and the driver version, so a copy cut
    // at 8 must leave the name at the fill value 0xEEEE.
    std::memset(&partial, 0xEE, sizeof partial);
    ASSERT_MMR(driver.wod(0, WODM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&partial), 8),
               MMSYSERR_NOERROR);
    EXPECT_EQ(partial.szPname[0], 0xEEEE);
}

TEST(WdmaudCapabilities, NamesAreCutTo31UnitsWithoutSplittingAPair) {
    // 30 letters and a character outside the basic plane: the pair would not fit.
    std::string name = std::string(30, 'n') + "\xF0\x9F\x8E\xB5" + "tail";
    AddCard({.friendlyName = name, .play = true});
    WAVEOUTCAPSW caps{};
    ASSERT_MMR(
        TheDriver().wod(0, WODM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&caps), sizeof caps),
        MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(caps.szPname), std::u16string(30, u'n'));

    // With no pair at the cut, a name may use all 31 units. This second card is device 1.
    AddCard({.friendlyName = std::string(40, 'm'), .play = true});
    ASSERT_MMR(
        TheDriver().wod(1, WODM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&caps), sizeof caps),
        MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(caps.szPname), std::u16string(31, u'm'));
}

// Which card a stream plays on shows in which sink its bytes arrive.
TEST(WdmaudOpen, ReachesTheCardThatThePathAndNumberName) {
    CardSettings settings{.play = true, .record = true, .speed = 0};
    settings.sink = "file:" + InRoot("first.raw");
    Card first = AddCard(settings);
    settings.sink = "file:" + InRoot("second.raw");
    Card second = AddCard(settings);

    // The bytes are queued just when the open worked. The wait for WOM_DONE has to come before the
    // stream goes out of scope, because its destructor sends a reset, which would cut off a buffer
    // not yet played.
    auto playOn = [](const std::u16string* path, UINT device, const std::string& bytes) {
        Stream stream(true);
        MMRESULT result = stream.Open(path, device, wave_images::Pcm(1, 8000, 8));
        if (result == MMSYSERR_NOERROR) {
            stream.Queue(stream.NewBuffer(bytes));
            EXPECT_TRUE(stream.WaitFor(WOM_DONE, 1));
        }
        return result;
    };
    std::u16string secondPath = Wide(second.interfacePath);
    std::u16string firstRender = Wide(first.renderEndpoint);
    std::u16string firstCapture = Wide(first.captureEndpoint);
    EXPECT_MMR(playOn(&secondPath, 0, "a"), MMSYSERR_NOERROR);
    EXPECT_MMR(playOn(&firstRender, 0, "b"), MMSYSERR_NOERROR);
    EXPECT_MMR(playOn(nullptr, 1, "c"), MMSYSERR_NOERROR) << "device 1 over all cards";
    // With a path the number counts within that card, so 1 is out of range here though it was
    // valid over all cards.
    EXPECT_MMR(playOn(&secondPath, 1, "x"), MMSYSERR_BADDEVICEID) << "one device per card";
    EXPECT_MMR(playOn(&firstCapture, 0, "x"), MMSYSERR_BADDEVICEID) << "a recording endpoint";
    EXPECT_MMR(playOn(nullptr, 2, "x"), MMSYSERR_BADDEVICEID);
    // "b" went through the first card's render endpoint. "a" by path and "c" by number both
    // reached the second card, whose sink keeps the bytes of successive streams in order.
    EXPECT_EQ(ReadFile(InRoot("first.raw")), "b");
    EXPECT_EQ(ReadFile(InRoot("second.raw")), "ac");
}

// Changes its own copy, so a table entry can spoil one field of a valid format in place. A lambda
// passed as change must capture nothing, or it would not convert to the function pointer.
WAVEFORMATEX Altered(WAVEFORMATEX format, void (*change)(WAVEFORMATEX&)) {
    change(format);
    return format;
}

TEST(WdmaudOpen, FormatsAcceptedAndRefused) {
    AddCard({.play = true, .record = true, .speed = 0});
    // Both ends of the rate range belong to it: 8000 opens and 7999 does not, 192000 opens and
    // 192001 does not. The derived fields are checked too: 2 channels of 16 bits need a block of 4
    // bytes, not 2, and 48000 * 4 makes 192000 bytes a second, not 192001.
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        MMRESULT expected;
    } cases[] = {
        {"8 kHz 8-bit mono", wave_images::Pcm(1, 8000, 8), MMSYSERR_NOERROR},
        {"44.1 kHz 16-bit stereo", wave_images::Pcm(2, 44100, 16), MMSYSERR_NOERROR},
        {"192 kHz 16-bit mono", wave_images::Pcm(1, 192000, 16), MMSYSERR_NOERROR},
        {"an odd rate", wave_images::Pcm(2, 11111, 8), MMSYSERR_NOERROR},
        {"below 8 kHz", wave_images::Pcm(2, 7999, 16), WAVERR_BADFORMAT},
        {"above 192 kHz", wave_images::Pcm(2, 192001, 16), WAVERR_BADFORMAT},
        {"24 bits", wave_images::Pcm(2, 48000, 24), WAVERR_BADFORMAT},
        {"4 bits", wave_images::Pcm(1, 8000, 4), WAVERR_BADFORMAT},
        {"no channels", wave_images::Pcm(0, 48000, 16), WAVERR_BADFORMAT},
        {"three channels", wave_images::Pcm(3, 48000, 16), WAVERR_BADFORMAT},
        {"float samples",
         Altered(wave_images::Pcm(2, 48000, 16), [](WAVEFORMATEX& f) { f.wFormatTag = 3; }),
         WAVERR_BADFORMAT},
        {"a wrong block alignment",
         Altered(wave_images::Pcm(2, 48000, 16), [](WAVEFORMATEX& f) { f.nBlockAlign = 2; }),
         WAVERR_BADFORMAT},
        {"a wrong byte rate",
         Altered(wave_images::Pcm(2, 48000, 16), [](WAVEFORMATEX& f) { f.nAvgBytesPerSec += 1; }),
         WAVERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool playback : {true, false}) {
            Stream query(playback);
            EXPECT_MMR(query.Open(nullptr, 0, c.format, CALLBACK_FUNCTION | WAVE_FORMAT_QUERY),
                       c.expected);
            EXPECT_EQ(query.instance(), 0u) << "a query makes no stream";
            EXPECT_TRUE(query.AllNotes().empty()) << "and sends nothing";
            Stream open(playback);
            EXPECT_MMR(open.Open(nullptr, 0, c.format), c.expected);
            // A refused open must leave the instance at 0; the stream's destructor relies on that
            // to send no reset or close.
            EXPECT_EQ(open.instance() != 0, c.expected == MMSYSERR_NOERROR);
        }
    }
}

TEST(WdmaudOpen, ArgumentChecksAndACardThatFails) {
    AddCard({.play = true, .record = true, .speed = 0});
    // This card becomes device 1. Its own error code, MMSYSERR_ALLOCATED, tells a refusal by the
    // card from one by the argument checks.
    AddCard({.play = true, .record = true, .failOpen = MMSYSERR_ALLOCATED});
    const Driver& driver = TheDriver();
    WAVEFORMATEX format = wave_images::Pcm(1, 8000, 8);
    DWORD_PTR instance = 0;
    WAVEOPENDESC desc{};
    desc.lpFormat = &format;
    auto open = [&](DRIVERMESSAGEPROC proc, UINT message, UINT device, DWORD_PTR user,
                    const WAVEOPENDESC* given, DWORD flags) {
        return proc(device, message, user, reinterpret_cast<DWORD_PTR>(given), flags);
    };
    auto user = reinterpret_cast<DWORD_PTR>(&instance);
    // Both directions must answer alike. Device 0 has no failure set, so each refusal there comes
    // from the argument that is wrong in that call.
    for (auto [proc, message] : {std::pair{driver.wod, WODM_OPEN}, {driver.wid, WIDM_OPEN}}) {
        EXPECT_MMR(open(proc, message, 0, user, nullptr, 0), MMSYSERR_INVALPARAM);
        WAVEOPENDESC noFormat{};
        EXPECT_MMR(open(proc, message, 0, user, &noFormat, 0), MMSYSERR_INVALPARAM);
        EXPECT_MMR(open(proc, message, 0, 0, &desc, 0), MMSYSERR_INVALPARAM) << "no instance";
        EXPECT_MMR(open(proc, message, 0, user, &desc, 0x00040000), MMSYSERR_INVALFLAG);
        EXPECT_MMR(open(proc, message, 1, user, &desc, 0), MMSYSERR_ALLOCATED);
        // A query needs no place for an instance: with user 0 it gets past the check that refused
        // the real open above and reaches the card, whose error comes back.
        EXPECT_MMR(open(proc, message, 1, 0, &desc, WAVE_FORMAT_QUERY), MMSYSERR_ALLOCATED);
        EXPECT_EQ(instance, 0u);
    }
}

TEST(WdmaudMessages, AnswersWithoutAStream) {
    AddCard({.play = true, .record = true});
    const Driver& driver = TheDriver();
    std::u16string path = u"\\\\?\\anything";
    // The path matches no card, and DRVM_INIT_EX must still succeed at all three entry points.
    for (DRIVERMESSAGEPROC proc : {driver.wod, driver.wid, driver.mxd}) {
        EXPECT_MMR(proc(0, DRVM_INIT_EX, 0, 0, reinterpret_cast<DWORD_PTR>(path.c_str())),
                   MMSYSERR_NOERROR);
        EXPECT_MMR(proc(0, 0x7FFF, 0, 0, 0), MMSYSERR_NOTSUPPORTED);
    }
    EXPECT_MMR(driver.wod(0, WODM_GETPITCH, 0, 0, 0), MMSYSERR_NOTSUPPORTED);
    EXPECT_MMR(driver.wod(0, WODM_SETPLAYBACKRATE, 0, 0, 0), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(driver.driverProc(0, nullptr, DRV_LOAD, 0, 0), 1);
    EXPECT_EQ(driver.driverProc(0, nullptr, DRV_CONFIGURE, 0, 0), 1);

    // Stream messages with a value that names no stream, including one of
    // the other direction.
    Stream in(false);
    ASSERT_MMR(in.Open(nullptr, 0, wave_images::Pcm(1, 8000, 8)), MMSYSERR_NOERROR);
    WAVEHDR header{};
    auto h = reinterpret_cast<DWORD_PTR>(&header);
    // The last value belongs to a live recording stream, so the playback entry point has to check
    // the direction and not just whether the stream exists. That stream must stay open through the
    // loop, or its value would be one more unknown number.
    for (DWORD_PTR bad : {DWORD_PTR(0), DWORD_PTR(0x12345), in.instance()})
        for (UINT message : {WODM_CLOSE, WODM_PREPARE, WODM_UNPREPARE, WODM_WRITE, WODM_PAUSE,
                             WODM_RESTART, WODM_RESET, WODM_GETPOS, WODM_BREAKLOOP}) {
            SCOPED_TRACE(message);
            EXPECT_MMR(driver.wod(0, message, bad, h, sizeof header), MMSYSERR_INVALHANDLE);
        }
    for (UINT message : {WIDM_CLOSE, WIDM_PREPARE, WIDM_UNPREPARE, WIDM_ADDBUFFER, WIDM_START,
                         WIDM_STOP, WIDM_RESET, WIDM_GETPOS}) {
        SCOPED_TRACE(message);
        EXPECT_MMR(driver.wid(0, message, 0x12345, h, sizeof header), MMSYSERR_INVALHANDLE);
    }
}

TEST_F(WdmaudInventory, VolumeIsKeptPerDevice) {
    const Driver& driver = TheDriver();
    DWORD volume = 0;
    auto v = reinterpret_cast<DWORD_PTR>(&volume);
    ASSERT_MMR(driver.wod(1, WODM_GETVOLUME, 0, v, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0xFFFFFFFFu);
    // The two 16-bit halves differ, so swapping them or keeping one value for both would fail the
    // read below.
    EXPECT_MMR(driver.wod(1, WODM_SETVOLUME, 0, 0x80004000, 0), MMSYSERR_NOERROR);

    // A stream on that card sees the device's volume; the other device keeps its own.
    Stream stream(true);
    std::u16string path = Wide(playOnly_.interfacePath);
    ASSERT_MMR(stream.Open(&path, 0, wave_images::Pcm(1, 8000, 8)), MMSYSERR_NOERROR);
    // The instance decides here, not the device number: number 0 is Both, still at full volume,
    // while the stream belongs to Play only. With instance 0, as in the next read, the number
    // counts again.
    ASSERT_MMR(driver.wod(0, WODM_GETVOLUME, stream.instance(), v, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x80004000u);
    ASSERT_MMR(driver.wod(0, WODM_GETVOLUME, 0, v, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0xFFFFFFFFu);

    EXPECT_MMR(driver.wod(0, WODM_GETVOLUME, 0, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_MMR(driver.wod(2, WODM_SETVOLUME, 0, 0, 0), MMSYSERR_BADDEVICEID);
    // Device 0 exists, but an instance other than 0 has to name a stream; there is no falling back
    // to the number.
    EXPECT_MMR(driver.wod(0, WODM_SETVOLUME, 0x12345, 0, 0), MMSYSERR_INVALHANDLE);
}

} // namespace
