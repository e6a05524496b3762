// Streams over fake drivers: the driver's per-stream value handed back with
// every message, and the flags of prepared, queued and unprepared headers.
#include "wave_fixture.h"

#include "support/results.h"

#include <functional>
#include <vector>

using wave_test::Fake;
using wave_test::FakePath;
using wave_test::SetDriverList;

namespace {

// One API call and the driver message it has to end in. The call is a closure, so that functions
// with different parameters fit one table.
struct Step {
    const char* what;
    std::function<MMRESULT()> call;
    UINT message;
};

// Opens device 1 twice for output and device 0 once for input, then checks that calls on one
// stream never bring the driver another stream's value.
TEST(WaveStreams, EveryMessageCarriesTheValueTheDriverStoredAtOpen) {
    SetDriverList({{"wave1", FakePath("WaveFakeA.drv")}});
    WAVEFORMATEX format = wave_images::Pcm(1, 16000, 16);
    HWAVEOUT first = nullptr, second = nullptr;
    HWAVEIN in = nullptr;
    ASSERT_MMR(waveOutOpen(&first, 1, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // The Fake is built after a call that makes the API load the driver list; the other tests here
    // keep the same order.
    Fake fake("WaveFakeA.drv");
    // Read before the second open, because LastOf(WODM_OPEN) gives the newest open and would then
    // answer with the second stream's value.
    DWORD_PTR firstValue = fake.LastOf(WODM_OPEN).stored;
    ASSERT_MMR(waveOutOpen(&second, 1, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    DWORD_PTR secondValue = fake.LastOf(WODM_OPEN).stored;
    format = wave_images::Pcm(1, 8000, 16);
    ASSERT_MMR(waveInOpen(&in, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    DWORD_PTR inValue = fake.LastOf(WIDM_OPEN).stored;
    // A precondition of the checks below: with equal values a message sent to the wrong stream
    // would pass unnoticed.
    ASSERT_NE(firstValue, secondValue);
    ASSERT_NE(first, second);

    std::vector<char> data(64);
    // The fields not named here start at zero, so the header begins with no flags set.
    WAVEHDR header{data.data(), DWORD(data.size())};
    // TIME_BYTES asks for the position in bytes, which makes u.cb the union member to read
    // afterwards.
    MMTIME time{TIME_BYTES};
    DWORD volume = 0;
    // The order of the steps matters: write needs a prepared header, unprepare needs one that is
    // out of the queue, and close ends the stream, so it comes last. The lambdas capture by
    // reference and run in the loop below, so the header and its flags carry over from step to
    // step.
    const Step outSteps[] = {
        {"prepare", [&] { return waveOutPrepareHeader(first, &header, sizeof header); },
         WODM_PREPARE},
        {"write", [&] { return waveOutWrite(first, &header, sizeof header); }, WODM_WRITE},
        {"position", [&] { return waveOutGetPosition(first, &time, sizeof time); }, WODM_GETPOS},
        {"set volume", [&] { return waveOutSetVolume(first, 0x12345678); }, WODM_SETVOLUME},
        {"get volume", [&] { return waveOutGetVolume(first, &volume); }, WODM_GETVOLUME},
        {"pause", [&] { return waveOutPause(first); }, WODM_PAUSE},
        {"restart", [&] { return waveOutRestart(first); }, WODM_RESTART},
        {"break loop", [&] { return waveOutBreakLoop(first); }, WODM_BREAKLOOP},
        {"reset", [&] { return waveOutReset(first); }, WODM_RESET},
        {"unprepare", [&] { return waveOutUnprepareHeader(first, &header, sizeof header); },
         WODM_UNPREPARE},
        {"close", [&] { return waveOutClose(first); }, WODM_CLOSE},
    };
    for (const Step& step : outSteps) {
        SCOPED_TRACE(step.what);
        ASSERT_MMR(step.call(), MMSYSERR_NOERROR);
        // The last recorded call must be the step's own message, so a step that sent some further
        // message after it would fail here.
        wave_test::FakeCallRecord call = fake.Last();
        EXPECT_EQ(call.entry, 'o');
        EXPECT_EQ(call.message, step.message);
        EXPECT_EQ(call.device, 1u);
        EXPECT_EQ(call.user, firstValue);
    }
    EXPECT_EQ(time.u.cb, 4321u) << "the driver's position comes back";
    // The set volume step wrote this value and the get volume step read it back through the same
    // stream.
    EXPECT_EQ(volume, 0x12345678u);

    // Input gets a header of its own with clear flags, but shares the 64 bytes of data with the
    // output steps above.
    WAVEHDR inHeader{data.data(), DWORD(data.size())};
    const Step inSteps[] = {
        {"prepare", [&] { return waveInPrepareHeader(in, &inHeader, sizeof inHeader); },
         WIDM_PREPARE},
        {"add", [&] { return waveInAddBuffer(in, &inHeader, sizeof inHeader); }, WIDM_ADDBUFFER},
        {"start", [&] { return waveInStart(in); }, WIDM_START},
        {"position", [&] { return waveInGetPosition(in, &time, sizeof time); }, WIDM_GETPOS},
        {"stop", [&] { return waveInStop(in); }, WIDM_STOP},
        {"reset", [&] { return waveInReset(in); }, WIDM_RESET},
        {"unprepare", [&] { return waveInUnprepareHeader(in, &inHeader, sizeof inHeader); },
         WIDM_UNPREPARE},
        {"close", [&] { return waveInClose(in); }, WIDM_CLOSE},
    };
    // The same check for input: entry 'i' instead of 'o', and device 0, the number that waveInOpen
    // was given.
    for (const Step& step : inSteps) {
        SCOPED_TRACE(step.what);
        ASSERT_MMR(step.call(), MMSYSERR_NOERROR);
        wave_test::FakeCallRecord call = fake.Last();
        EXPECT_EQ(call.entry, 'i');
        EXPECT_EQ(call.message, step.message);
        EXPECT_EQ(call.device, 0u);
        EXPECT_EQ(call.user, inValue);
    }
    // The stop or reset must have handed the buffer back full: 64 bytes recorded.
    EXPECT_EQ(inHeader.dwBytesRecorded, data.size());

    // The first stream is closed by now; the second must still carry its own value and not the one
    // of its closed neighbour.
    ASSERT_MMR(waveOutClose(second), MMSYSERR_NOERROR);
    EXPECT_EQ(fake.Last().user, secondValue);
}

// A device number instead of a handle: the volume of the device, no stream value.
TEST(WaveStreams, VolumeOfADeviceNumber) {
    SetDriverList({{"wave1", FakePath("WaveFakeA.drv")}});
    // The handle parameter holds the small integer 1, which the API takes as a device number. This
    // call also loads the list, so the Fake can follow it.
    ASSERT_MMR(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(1), 0x8000FFFF), MMSYSERR_NOERROR);
    Fake fake("WaveFakeA.drv");
    EXPECT_EQ(fake.Last().device, 1u);
    EXPECT_EQ(fake.Last().user, 0u);
    DWORD volume = 0;
    EXPECT_MMR(waveOutGetVolume(reinterpret_cast<HWAVEOUT>(1), &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x8000FFFFu);
    // The driver has output devices 0 and 1, so 2 is the first number out of range.
    EXPECT_MMR(waveOutGetVolume(reinterpret_cast<HWAVEOUT>(2), &volume), MMSYSERR_BADDEVICEID);
    EXPECT_MMR(waveOutGetVolume(reinterpret_cast<HWAVEOUT>(1), nullptr), MMSYSERR_INVALPARAM);
}

// The header calls of one direction, so that both run through the same checks.
struct Direction {
    const char* name;
    // The driver messages that the direction's three header calls lead to; CountOf looks for them
    // in the fake's record.
    UINT prepareMessage, queueMessage, unprepareMessage;
    // Handles travel as uintptr_t, so that HWAVEOUT and HWAVEIN fit the same function pointer
    // types. As turns them back inside each lambda.
    MMRESULT (*open)(uintptr_t* handle);
    MMRESULT (*prepare)(uintptr_t, WAVEHDR*, UINT);
    MMRESULT (*queue)(uintptr_t, WAVEHDR*, UINT);
    MMRESULT (*unprepare)(uintptr_t, WAVEHDR*, UINT);
    MMRESULT (*close)(uintptr_t);
};

// The one place where the stored integer becomes a typed handle again. The caller has to name the
// type that the direction's open produced.
template <class Handle> Handle As(uintptr_t value) {
    return reinterpret_cast<Handle>(value);
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// Direction. A lambda with a capture would not compile here.
const Direction kDirections[] = {
    {"out", WODM_PREPARE, WODM_WRITE, WODM_UNPREPARE,
     [](uintptr_t* handle) {
         WAVEFORMATEX format = wave_images::Pcm(1, 8000, 16);
         // Starts as null because the handle is passed on even when the open fails; the caller
         // must look at the result before using it.
         HWAVEOUT wave = nullptr;
         MMRESULT result = waveOutOpen(&wave, 0, &format, 0, 0, 0);
         *handle = reinterpret_cast<uintptr_t>(wave);
         return result;
     },
     [](uintptr_t h, WAVEHDR* x, UINT n) { return waveOutPrepareHeader(As<HWAVEOUT>(h), x, n); },
     [](uintptr_t h, WAVEHDR* x, UINT n) { return waveOutWrite(As<HWAVEOUT>(h), x, n); },
     [](uintptr_t h, WAVEHDR* x, UINT n) { return waveOutUnprepareHeader(As<HWAVEOUT>(h), x, n); },
     [](uintptr_t h) { return waveOutClose(As<HWAVEOUT>(h)); }},
    {"in", WIDM_PREPARE, WIDM_ADDBUFFER, WIDM_UNPREPARE,
     [](uintptr_t* handle) {
         WAVEFORMATEX format = wave_images::Pcm(1, 8000, 16);
         HWAVEIN wave = nullptr;
         MMRESULT result = waveInOpen(&wave, 0, &format, 0, 0, 0);
         *handle = reinterpret_cast<uintptr_t>(wave);
         return result;
     },
     [](uintptr_t h, WAVEHDR* x, UINT n) { return waveInPrepareHeader(As<HWAVEIN>(h), x, n); },
     [](uintptr_t h, WAVEHDR* x, UINT n) { return waveInAddBuffer(As<HWAVEIN>(h), x, n); },
     [](uintptr_t h, WAVEHDR* x, UINT n) { return waveInUnprepareHeader(As<HWAVEIN>(h), x, n); },
     [](uintptr_t h) { return waveInClose(As<HWAVEIN>(h)); }},
};

// The driver under test. Both kinds go through the same expectations, so an application cannot
// tell who marked the header; the flag itself only picks the name of the test.
struct HeaderCase {
    const char* module;
    bool driverPrepares; // else it answers MMSYSERR_NOTSUPPORTED and the API marks the header
};

// GoogleTest finds this overload by argument-dependent lookup and prints the module name in its
// messages instead of the bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* out) {
    *out << c.module;
}

class WaveHeaders : public testing::TestWithParam<HeaderCase> {};

// Counts over everything the fake has recorded so far, in both directions, and compares the
// message number alone. The totals still hold for the second direction because WODM and WIDM
// messages have different numbers.
size_t CountOf(const Fake& fake, UINT message) {
    size_t count = 0;
    for (const wave_test::FakeCallRecord& call : fake.Calls())
        count += call.message == message;
    return count;
}

// Walks one header through its whole life in each direction, with the refused calls in between,
// and compares dwFlags as a whole so that a stray flag fails too.
TEST_P(WaveHeaders, PrepareQueueAndUnprepareKeepTheFlagsRight) {
    SetDriverList({{"wave1", FakePath(GetParam().module)}});
    // Asking for the device count makes the API load the list, which has to happen before the Fake
    // is built.
    ASSERT_GT(waveOutGetNumDevs(), 0u) << "the list is loaded";
    Fake fake(GetParam().module);
    for (const Direction& d : kDirections) {
        SCOPED_TRACE(d.name);
        uintptr_t handle = 0;
        ASSERT_MMR(d.open(&handle), MMSYSERR_NOERROR);
        std::vector<char> data(32);
        WAVEHDR header{data.data(), DWORD(data.size())};

        // The header has no WHDR_PREPARED yet. The API has to notice that itself, so the driver's
        // count stays at 0.
        EXPECT_MMR(d.queue(handle, &header, sizeof header), WAVERR_UNPREPARED);
        EXPECT_EQ(CountOf(fake, d.queueMessage), 0u) << "refused before the driver";
        EXPECT_MMR(d.prepare(handle, nullptr, sizeof header), MMSYSERR_INVALPARAM);
        // One byte less than the structure is too small, and the call must be refused before it
        // marks the header.
        EXPECT_MMR(d.prepare(handle, &header, sizeof header - 1), MMSYSERR_INVALPARAM);

        ASSERT_MMR(d.prepare(handle, &header, sizeof header), MMSYSERR_NOERROR);
        EXPECT_EQ(header.dwFlags, WHDR_PREPARED);
        // The second prepare succeeds without a message. The count is 1 for both drivers, since
        // the one that answers MMSYSERR_NOTSUPPORTED is still asked once.
        EXPECT_MMR(d.prepare(handle, &header, sizeof header), MMSYSERR_NOERROR);
        EXPECT_EQ(CountOf(fake, d.prepareMessage), 1u) << "a prepared header is not prepared again";

        ASSERT_MMR(d.queue(handle, &header, sizeof header), MMSYSERR_NOERROR);
        // The fake finishes a buffer before the queue call returns, so WHDR_DONE is set and
        // WHDR_INQUEUE is gone already.
        EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_DONE);

        header.dwFlags |= WHDR_INQUEUE; // as if the driver still had it
        EXPECT_MMR(d.unprepare(handle, &header, sizeof header), WAVERR_STILLPLAYING);
        EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_DONE | WHDR_INQUEUE);
        // Taken back by hand: the fake does not hold the buffer, so nothing else would clear the
        // flag and unprepare would keep refusing.
        header.dwFlags &= ~WHDR_INQUEUE;

        ASSERT_MMR(d.unprepare(handle, &header, sizeof header), MMSYSERR_NOERROR);
        // Unprepare removes WHDR_PREPARED alone; WHDR_DONE stays as the trace of the finished
        // buffer.
        EXPECT_EQ(header.dwFlags, WHDR_DONE);
        // Unpreparing an unprepared header succeeds as well, but without a second message to the
        // driver.
        EXPECT_MMR(d.unprepare(handle, &header, sizeof header), MMSYSERR_NOERROR);
        EXPECT_EQ(CountOf(fake, d.unprepareMessage), 1u);
        EXPECT_MMR(d.close(handle), MMSYSERR_NOERROR);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, WaveHeaders,
                         testing::Values(HeaderCase{"WaveFakeA.drv", true},
                                         HeaderCase{"WaveNoPrepare.drv", false}),
                         [](const auto& info) {
                             // GoogleTest allows no dots in test names, so the module names
                             // themselves would not do.
                             return std::string(info.param.driverPrepares ? "DriverPrepares"
                                                                          : "ApiPrepares");
                         });

} // namespace
