// What the wave API refuses and what it answers: bad and closed handles, the
// arguments of an open (the mapper among them), capability records and the
// texts of the result codes.
#include "wave_fixture.h"

#include "support/results.h"

#include <cctype>
#include <cstring>
#include <functional>

using wave_test::Fake;
using wave_test::FakePath;
using wave_test::SetDriverList;

namespace {

TEST(WaveErrors, HandlesThatNameNoOpenStreamAreRefusedByEveryCall) {
    SetDriverList({{"wave1", FakePath("WaveFakeA.drv")}});
    WAVEFORMATEX format = wave_images::Pcm(1, 8000, 16);
    HWAVEOUT out = nullptr, closedOut = nullptr;
    HWAVEIN in = nullptr, closedIn = nullptr;
    // The streams to be closed come and go before the live ones are opened. If the wave API gave a
    // closed handle's value out again, the "closed" row would name a live stream and its calls
    // would no longer be refused.
    ASSERT_MMR(waveOutOpen(&closedOut, 0, &format, 0, 0, 0), MMSYSERR_NOERROR);
    ASSERT_MMR(waveOutClose(closedOut), MMSYSERR_NOERROR);
    ASSERT_MMR(waveInOpen(&closedIn, 0, &format, 0, 0, 0), MMSYSERR_NOERROR);
    ASSERT_MMR(waveInClose(closedIn), MMSYSERR_NOERROR);
    ASSERT_MMR(waveOutOpen(&out, 0, &format, 0, 0, 0), MMSYSERR_NOERROR);
    ASSERT_MMR(waveInOpen(&in, 0, &format, 0, 0, 0), MMSYSERR_NOERROR);
    // Counted after the opens and closes above, so that any later growth can only come from the
    // refused calls.
    size_t callsBefore = Fake("WaveFakeA.drv").Calls().size();

    const uintptr_t madeUp = 0x12345670;
    // The out value goes to the waveOut calls and the in value to the waveIn calls. The last row
    // swaps the two live handles, so a handle must be checked for its direction and not just for
    // being open.
    const struct {
        const char* what;
        uintptr_t out, in;
    } handles[] = {
        {"closed", uintptr_t(closedOut), uintptr_t(closedIn)},
        {"made up", madeUp, madeUp},
        {"null", 0, 0},
        {"of the other direction", uintptr_t(in), uintptr_t(out)},
    };
    WAVEHDR header{};
    MMTIME time{};
    UINT id = 0;
    for (const auto& h : handles) {
        SCOPED_TRACE(h.what);
        auto o = reinterpret_cast<HWAVEOUT>(h.out);
        auto i = reinterpret_cast<HWAVEIN>(h.in);
        // Built anew for each row, because the calls capture that row's o and i. Failure messages
        // count from 0: calls 0 to 9 are waveOut, so "call 10" is waveInClose.
        const std::function<MMRESULT()> calls[] = {
            [&] { return waveOutClose(o); },
            [&] { return waveOutPrepareHeader(o, &header, sizeof header); },
            [&] { return waveOutUnprepareHeader(o, &header, sizeof header); },
            [&] { return waveOutWrite(o, &header, sizeof header); },
            [&] { return waveOutPause(o); },
            [&] { return waveOutRestart(o); },
            [&] { return waveOutReset(o); },
            [&] { return waveOutBreakLoop(o); },
            [&] { return waveOutGetPosition(o, &time, sizeof time); },
            [&] { return waveOutGetID(o, &id); },
            [&] { return waveInClose(i); },
            [&] { return waveInPrepareHeader(i, &header, sizeof header); },
            [&] { return waveInUnprepareHeader(i, &header, sizeof header); },
            [&] { return waveInAddBuffer(i, &header, sizeof header); },
            [&] { return waveInStart(i); },
            [&] { return waveInStop(i); },
            [&] { return waveInReset(i); },
            [&] { return waveInGetPosition(i, &time, sizeof time); },
            [&] { return waveInGetID(i, &id); },
        };
        for (size_t n = 0; n < std::size(calls); ++n)
            EXPECT_MMR(calls[n](), MMSYSERR_INVALHANDLE) << "call " << n;
    }
    // The volume calls also take device numbers, but no handle-like value that names nothing.
    DWORD volume = 0;
    EXPECT_MMR(waveOutGetVolume(closedOut, &volume), MMSYSERR_INVALHANDLE);
    EXPECT_MMR(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(madeUp), 0), MMSYSERR_INVALHANDLE);
    // Refusing is not enough: a handle must be checked before anything is passed on to the driver.
    EXPECT_EQ(Fake("WaveFakeA.drv").Calls().size(), callsBefore) << "no driver saw any of them";
    // Both live streams still close normally, so the swapped handles above did not close them by
    // mistake.
    EXPECT_MMR(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_MMR(waveInClose(in), MMSYSERR_NOERROR);
}

// One row of kOpenCases. Rows that fail or only query may leave out the last two fields; these
// become 0 and are not compared.
struct OpenCase {
    const char* what;
    UINT id;
    WAVEFORMATEX format;
    DWORD flags;
    DWORD_PTR callback;
    // When false, the open gets a null handle pointer, which only a query may have, and the test
    // ends after the result check.
    bool withHandle;
    MMRESULT result;
    UINT openedDevice; // the fake device that took the open, when it succeeds
    UINT reportedId;   // what waveOutGetID says
};

// Differs from a format that device 1 takes in the tag alone, so the rate cannot be the reason for
// WAVERR_BADFORMAT.
WAVEFORMATEX NotPcm() {
    WAVEFORMATEX format = wave_images::Pcm(1, 8000, 16);
    format.wFormatTag = 0x55;
    return format;
}

// Does nothing; the table needs a real function whose address the driver can call.
void Callback(HDRVR, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// WaveFakeA has two wave-out devices; device k takes up to 8,000 * (k + 1) Hz.
const OpenCase kOpenCases[] = {
    {"device 0", 0, wave_images::Pcm(1, 8000, 16), 0, 0, true, MMSYSERR_NOERROR, 0, 0},
    {"device 1", 1, wave_images::Pcm(1, 16000, 16), CALLBACK_NULL | WAVE_ALLOWSYNC, 0, true,
     MMSYSERR_NOERROR, 1, 1},
    {"out of range", 2, wave_images::Pcm(1, 8000, 16), 0, 0, true, MMSYSERR_BADDEVICEID},
    {"far out of range", 0xFFFE, wave_images::Pcm(1, 8000, 16), 0, 0, true, MMSYSERR_BADDEVICEID},
    {"format the device refuses", 0, wave_images::Pcm(1, 16000, 16), 0, 0, true, WAVERR_BADFORMAT},
    {"not PCM", 1, NotPcm(), 0, 0, true, WAVERR_BADFORMAT},
    {"unknown callback kind", 0, wave_images::Pcm(1, 8000, 16), 0x00040000, 1, true,
     MMSYSERR_INVALFLAG},
    {"unknown flag", 0, wave_images::Pcm(1, 8000, 16), 0x00000100, 0, true, MMSYSERR_INVALFLAG},
    {"function without a function", 0, wave_images::Pcm(1, 8000, 16), CALLBACK_FUNCTION, 0, true,
     MMSYSERR_INVALPARAM},
    {"event without an event", 0, wave_images::Pcm(1, 8000, 16), CALLBACK_EVENT, 0, true,
     MMSYSERR_INVALPARAM},
    {"function", 0, wave_images::Pcm(1, 8000, 16), CALLBACK_FUNCTION, DWORD_PTR(&Callback), true,
     MMSYSERR_NOERROR, 0, 0},
    {"no handle pointer", 0, wave_images::Pcm(1, 8000, 16), 0, 0, false, MMSYSERR_INVALPARAM},
    {"query without a handle pointer", 1, wave_images::Pcm(1, 16000, 16), WAVE_FORMAT_QUERY, 0,
     false, MMSYSERR_NOERROR},
    {"query of a refused format", 0, wave_images::Pcm(1, 16000, 16), WAVE_FORMAT_QUERY, 0, false,
     WAVERR_BADFORMAT},
    {"mapper, first device takes it", WAVE_MAPPER, wave_images::Pcm(1, 8000, 16), 0, 0, true,
     MMSYSERR_NOERROR, 0, WAVE_MAPPER},
    {"mapper, second device takes it", WAVE_MAPPER, wave_images::Pcm(1, 16000, 16), 0, 0, true,
     MMSYSERR_NOERROR, 1, WAVE_MAPPER},
    {"mapper, nobody takes it", WAVE_MAPPER, wave_images::Pcm(1, 24000, 16), 0, 0, true,
     WAVERR_BADFORMAT},
    {"mapper query", WAVE_MAPPER, wave_images::Pcm(1, 16000, 16), WAVE_FORMAT_QUERY, 0, false,
     MMSYSERR_NOERROR},
    {"mapped onto device 1", 1, wave_images::Pcm(1, 8000, 16), WAVE_MAPPED, 0, true,
     MMSYSERR_NOERROR, 1, 1},
};

// GoogleTest finds this by the argument's type and shows the row's text in its messages instead of
// the bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.what;
}

class WaveOpen : public testing::TestWithParam<OpenCase> {};

// Runs one row. The rate decides which device the mapper finds: device 0 takes up to 8,000 Hz and
// device 1 up to 16,000, so 16,000 passes over device 0 and lands on device 1, while 24,000 finds
// nobody and gives WAVERR_BADFORMAT.
TEST_P(WaveOpen, AnswersAsPublished) {
    SetDriverList({{"wave1", FakePath("WaveFakeA.drv")}});
    const OpenCase& c = GetParam();
    // Starts as a value that is not null, so that a null after a failed open proves that the call
    // itself cleared it.
    HWAVEOUT wave = reinterpret_cast<HWAVEOUT>(uintptr_t(0xBAD0));
    MMRESULT result =
        waveOutOpen(c.withHandle ? &wave : nullptr, c.id, &c.format, c.callback, 0, c.flags);
    ASSERT_MMR(result, c.result);
    // Without a handle there is no stream to ask about or to close, even when the query succeeded.
    if (!c.withHandle)
        return;
    if (result != MMSYSERR_NOERROR) {
        EXPECT_EQ(wave, nullptr) << "a failed open hands out no handle";
        return;
    }
    Fake fake("WaveFakeA.drv");
    // The last WODM_OPEN shows which device got the stream, which waveOutGetID does not tell for a
    // stream opened through the mapper.
    wave_test::FakeCallRecord open = fake.LastOf(WODM_OPEN);
    EXPECT_EQ(open.device, c.openedDevice);
    // WAVE_MAPPED is meant for the wave API and must not reach the driver: the row "mapped onto
    // device 1" expects 0 here, while WAVE_ALLOWSYNC in the row "device 1" comes through.
    EXPECT_EQ(open.p2, c.flags & ~WAVE_MAPPED) << "the driver sees the program's flags";
    UINT id = 0;
    EXPECT_MMR(waveOutGetID(wave, &id), MMSYSERR_NOERROR);
    // A stream opened through the mapper goes on reporting WAVE_MAPPER, not the number of the
    // device that took it.
    EXPECT_EQ(id, c.reportedId);
    EXPECT_MMR(waveOutGetID(wave, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_MMR(waveOutClose(wave), MMSYSERR_NOERROR);
}

// Test names allow letters, digits and underscores, so all but letters and digits is dropped:
// "device 0" becomes "device0". Names must be unique, so two rows may not differ in spaces or
// punctuation alone.
INSTANTIATE_TEST_SUITE_P(Cases, WaveOpen, testing::ValuesIn(kOpenCases), [](const auto& info) {
    std::string name;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (const char* c = info.param.what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
});

TEST(WaveErrors, OpeningWithAnOpenHandleOpensItsDevice) {
    SetDriverList({{"wave1", FakePath("WaveFakeA.drv")}});
    WAVEFORMATEX format = wave_images::Pcm(1, 8000, 16);
    HWAVEOUT first = nullptr, second = nullptr;
    // Device 1, not 0, so that an open which ignored the handle and fell back to the first device
    // would be noticed.
    ASSERT_MMR(waveOutOpen(&first, 1, &format, 0, 0, 0), MMSYSERR_NOERROR);
    // The device parameter is a UINT, so a handle passed this way must fit into 32 bits; a longer
    // value would be cut and name nothing.
    ASSERT_MMR(waveOutOpen(&second, UINT(uintptr_t(first)), &format, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(Fake("WaveFakeA.drv").LastOf(WODM_OPEN).device, 1u);
    // The second open made a stream of its own: each handle closes once, and closing one leaves
    // the other open.
    EXPECT_MMR(waveOutClose(second), MMSYSERR_NOERROR);
    EXPECT_MMR(waveOutClose(first), MMSYSERR_NOERROR);
}

TEST(WaveErrors, CapabilitiesOfDevicesTheMapperAndHandles) {
    SetDriverList({{"wave1", FakePath("WaveFakeA.drv")}, {"wave2", FakePath("WaveFakeB.drv")}});
    WAVEOUTCAPSW wide{};
    ASSERT_MMR(waveOutGetDevCapsW(1, &wide, sizeof wide), MMSYSERR_NOERROR);
    // The wide name is compared as UTF-16, which needs a WCHAR that is char16_t.
    EXPECT_EQ(std::u16string(wide.szPname), u"A out 1");
    WAVEOUTCAPSA narrow{};
    ASSERT_MMR(waveOutGetDevCapsA(1, &narrow, sizeof narrow), MMSYSERR_NOERROR);
    EXPECT_STREQ(narrow.szPname, "A out 1");
    EXPECT_EQ(narrow.wMid, 0x7A);
    EXPECT_EQ(narrow.wPid, 1);
    EXPECT_EQ(narrow.vDriverVersion, 0x0203u);
    EXPECT_EQ(narrow.dwFormats, WAVE_FORMAT_1S08);
    EXPECT_EQ(narrow.wChannels, 2);
    EXPECT_EQ(narrow.dwSupport, WAVECAPS_VOLUME | WAVECAPS_LRVOLUME);

    // The mapper: every device's formats, the most channels, the support all share.
    ASSERT_MMR(waveOutGetDevCapsA(WAVE_MAPPER, &narrow, sizeof narrow), MMSYSERR_NOERROR);
    EXPECT_STREQ(narrow.szPname, "Wave Mapper");
    EXPECT_EQ(narrow.wMid, MM_MICROSOFT);
    // Device 1 reported only WAVE_FORMAT_1S08, so the mono bit must come from another device:
    // formats are joined.
    EXPECT_EQ(narrow.dwFormats, WAVE_FORMAT_1M08 | WAVE_FORMAT_1S08);
    EXPECT_EQ(narrow.wChannels, 2);
    // Device 1 also has WAVECAPS_LRVOLUME, but the mapper may promise only what every device can
    // do, so that bit is gone.
    EXPECT_EQ(narrow.dwSupport, WAVECAPS_VOLUME);
    WAVEINCAPSA in{};
    // The mapper's number as a -1 of pointer width. Where UINT_PTR has 64 bits this differs from a
    // 32-bit -1 that was widened, so it needs to be recognized too.
    ASSERT_MMR(waveInGetDevCapsA(UINT_PTR(-1), &in, sizeof in), MMSYSERR_NOERROR);
    EXPECT_STREQ(in.szPname, "Wave Mapper");
    EXPECT_EQ(in.dwFormats, WAVE_FORMAT_1M16 | WAVE_FORMAT_1S16);
    ASSERT_MMR(waveInGetDevCapsA(2, &in, sizeof in), MMSYSERR_NOERROR);
    EXPECT_STREQ(in.szPname, "B in 1");

    // Only as much of the record as the caller says it has.
    WAVEOUTCAPSA cut;
    // Fills the record with a pattern, so that bytes the call did not write can be told from bytes
    // it set to zero.
    std::memset(&cut, 0xEE, sizeof cut);
    // Four bytes hold just wMid and wPid, two each. vDriverVersion starts at offset 4 and must
    // keep its 0xEE bytes, and the short size is no error.
    ASSERT_MMR(waveOutGetDevCapsA(2, &cut, 4), MMSYSERR_NOERROR);
    EXPECT_EQ(cut.wMid, 0x7A);
    EXPECT_EQ(cut.wPid, 0);
    EXPECT_EQ(cut.vDriverVersion, 0xEEEEEEEEu);

    WAVEFORMATEX format = wave_images::Pcm(1, 8000, 16);
    HWAVEOUT wave = nullptr, mapped = nullptr;
    ASSERT_MMR(waveOutOpen(&wave, 2, &format, 0, 0, 0), MMSYSERR_NOERROR);
    // A handle stands for the device it was opened on: number 2 is the first output of B, after
    // A's two.
    ASSERT_MMR(waveOutGetDevCapsA(UINT_PTR(wave), &narrow, sizeof narrow), MMSYSERR_NOERROR);
    EXPECT_STREQ(narrow.szPname, "B out 0");
    ASSERT_MMR(waveOutOpen(&mapped, WAVE_MAPPER, &format, 0, 0, 0), MMSYSERR_NOERROR);
    // A handle from the mapper gives the mapper's record, although a real device plays the stream.
    ASSERT_MMR(waveOutGetDevCapsA(UINT_PTR(mapped), &narrow, sizeof narrow), MMSYSERR_NOERROR);
    EXPECT_STREQ(narrow.szPname, "Wave Mapper");
    EXPECT_MMR(waveOutClose(mapped), MMSYSERR_NOERROR);
    EXPECT_MMR(waveOutClose(wave), MMSYSERR_NOERROR);

    // There are three outputs, 0 to 2, so 3 is the first number out of range.
    EXPECT_MMR(waveOutGetDevCapsA(3, &narrow, sizeof narrow), MMSYSERR_BADDEVICEID);
    EXPECT_MMR(waveOutGetDevCapsA(0, nullptr, sizeof narrow), MMSYSERR_INVALPARAM);
    // Must stay after the close above: the same value that named device 2 while open is now
    // refused, and as a bad handle, not as a bad device number.
    EXPECT_MMR(waveOutGetDevCapsW(UINT_PTR(wave), &wide, sizeof wide), MMSYSERR_INVALHANDLE);
    EXPECT_MMR(waveInGetDevCapsA(3, &in, sizeof in), MMSYSERR_BADDEVICEID);
}

TEST(WaveErrors, TextsOfTheResultCodes) {
    const struct {
        MMRESULT code;
        const char* text;
    } known[] = {
        {MMSYSERR_NOERROR, "The specified command was carried out."},
        {MMSYSERR_BADDEVICEID, "A device ID has been used that is out of range for your system."},
        {MMSYSERR_INVALHANDLE, "The specified device handle is invalid."},
        {MMSYSERR_NODRIVER, "There is no driver installed on your system."},
        {MMSYSERR_NODRIVERCB, "The driver did not generate a valid OPEN callback."},
        {WAVERR_BADFORMAT, "The specified format is not supported or cannot be translated. Use "
                           "the Capabilities function to determine the supported formats."},
        {WAVERR_SYNC, "Cannot open the device without using the WAVE_ALLOWSYNC flag. Use the "
                      "flag, and then try again."},
    };
    char text[MAXERRORLENGTH];
    // The waveOut and waveIn functions must give the same texts, so both go through the same
    // checks.
    for (auto call : {waveOutGetErrorTextA, waveInGetErrorTextA}) {
        for (const auto& k : known) {
            SCOPED_TRACE(k.code);
            ASSERT_MMR(call(k.code, text, sizeof text), MMSYSERR_NOERROR);
            EXPECT_STREQ(text, k.text);
        }
        // Walks the codes without a break: 0 to MMSYSERR_LASTERROR and WAVERR_BASE to
        // WAVERR_LASTERROR have texts, and those in the gap between must be refused.
        for (MMRESULT code = 0; code <= WAVERR_LASTERROR; ++code) {
            bool defined = code <= MMSYSERR_LASTERROR || code >= WAVERR_BASE;
            EXPECT_EQ(call(code, text, sizeof text),
                      defined ? MMSYSERR_NOERROR : MMSYSERR_BADERRNUM)
                << code;
            // The buffer still holds the text of the code before, so for a code in the gap this
            // passes only if the call empties the buffer as well as refusing.
            EXPECT_EQ(text[0] != '\0', defined) << code;
        }
        for (MMRESULT unknown : {WAVERR_LASTERROR + 1, 256u, 1024u, 0xFFFFFFFFu})
            EXPECT_MMR(call(unknown, text, sizeof text), MMSYSERR_BADERRNUM) << unknown;
        // Ten bytes leave room for nine characters and the terminator, which gives "The speci". A
        // text cut short still counts as success.
        ASSERT_MMR(call(MMSYSERR_NOERROR, text, 10), MMSYSERR_NOERROR);
        EXPECT_STREQ(text, "The speci") << "cut to fit, terminated";
        // The code is a known one, so only the null buffer, and then the size of 0, can be the
        // reason for the refusal.
        EXPECT_MMR(call(MMSYSERR_NOERROR, nullptr, 10), MMSYSERR_INVALPARAM);
        EXPECT_MMR(call(MMSYSERR_NOERROR, text, 0), MMSYSERR_INVALPARAM);
    }
}

} // namespace
