// wdmaud.drv's recording streams on simulated cards: pacing, the sources,
// stop, reset and close.
#include "wdmaud_fixture.h"

#include "support/results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

namespace {

using namespace wdmaud_test;
using platform::cards::CardSettings;
using std::chrono::milliseconds;

void AddRecorder(const std::string& source, DWORD speed) {
    AddCard({.friendlyName = "Mic", .record = true, .speed = speed, .source = source});
}

// What the counter source records from stream byte `offset` on.
std::string Counting(size_t offset, size_t size) {
    std::string bytes(size, '\0');
    // The pattern wraps every 256 bytes: offset 2001 starts at 209, since 2001 - 7 * 256 = 209. A
    // buffer filled from the wrong stream offset shows unless the error is a multiple of 256.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((offset + i) & 0xFF);
    return bytes;
}

TEST(WdmaudCapture, FillsBuffersAtTheCardsPaceWithTheCountingPattern) {
    AddRecorder("counter", 20);
    Stream stream(false);
    ASSERT_MMR(stream.Open(nullptr, 0, wave_images::Pcm(1, 8000, 8)), MMSYSERR_NOERROR);
    std::vector<Buffer*> buffers;
    for (int i = 0; i < 4; ++i) { // a second in all: 50 ms at speed 20
        buffers.push_back(&stream.NewBuffer(2001));
        ASSERT_MMR(stream.Queue(*buffers.back()), MMSYSERR_NOERROR);
    }
    // A buffer of 2001 bytes is about 250 ms of sound, or 12.5 ms at speed 20, so a stream that
    // ran before its start would have handed one back within this sleep.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_TRUE(stream.Notes(WIM_DATA).empty()) << "nothing is recorded before the start";
    Clock::time_point start = Clock::now();
    ASSERT_MMR(stream.Send(WIDM_START), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WIM_DATA, 4));

    std::vector<Stream::Note> data = stream.Notes(WIM_DATA);
    for (size_t i = 0; i < data.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(data[i].header, &buffers[i]->header);
        EXPECT_EQ(buffers[i]->header.dwBytesRecorded, 2001u);
        EXPECT_EQ(buffers[i]->Recorded(), Counting(2001 * i, 2001));
        // The position was asked inside the callback and must end exactly at the buffer being
        // handed back, with nothing counted for the ones still queued: 2001, 4002, 6003, 8004.
        EXPECT_EQ(data[i].position, 2001 * (i + 1));
        // Just a lower bound, rounded down from 12.5 ms a buffer: a loaded machine may be late,
        // but no buffer may come early.
        EXPECT_GE(data[i].time - start, milliseconds(12 * (i + 1)));
        EXPECT_NE(data[i].thread, std::this_thread::get_id());
    }
    // 8004 bytes at 8000 a second are 1000.5 ms, reported as 1000.
    EXPECT_EQ(stream.Position(TIME_MS), 1000u);
    ASSERT_MMR(stream.Send(WIDM_CLOSE), MMSYSERR_NOERROR);
    EXPECT_EQ(stream.AllNotes().front().message, WIM_OPEN);
    EXPECT_EQ(stream.AllNotes().back().message, WIM_CLOSE);
}

TEST(WdmaudCapture, AFileSourceIsLooped) {
    std::string path = InRoot("source.raw");
    std::ofstream(path, std::ios::binary) << "0123456";
    AddRecorder("file:" + path, 0);
    Stream stream(false);
    ASSERT_MMR(stream.Open(nullptr, 0, wave_images::Pcm(2, 8000, 16)), MMSYSERR_NOERROR);
    Buffer& first = stream.NewBuffer(10);
    // 23 bytes from a 7-byte file make three rounds and two bytes more. The first buffer ends
    // after "012" of the second round, and this one must go on at "3" instead of starting the file
    // again.
    Buffer& second = stream.NewBuffer(13);
    ASSERT_MMR(stream.Queue(first), MMSYSERR_NOERROR);
    ASSERT_MMR(stream.Queue(second), MMSYSERR_NOERROR);
    ASSERT_MMR(stream.Send(WIDM_START), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.WaitFor(WIM_DATA, 2));
    EXPECT_EQ(first.Recorded() + second.Recorded(), "01234560123456012345601");

    AddRecorder("file:" + InRoot("missing.raw"), 0);
    Stream missing(false);
    // A file that is not there must fail the open itself, before any buffer or start. Device 1 is
    // the recorder just added; the first one is still device 0.
    EXPECT_MMR(missing.Open(nullptr, 1, wave_images::Pcm(2, 8000, 16)), MMSYSERR_ERROR);
}

// Silence and tones, right for the stream's sample size: 8-bit samples are
// unsigned around 128, 16-bit ones signed around 0; every channel the same.
TEST(WdmaudCapture, SilenceAndTonesFitTheFormat) {
    struct Case {
        const char* source;
        WORD bits;
    } cases[] = {{"silence", 8}, {"silence", 16}, {"sine:1000", 8}, {"sine:1000", 16}};
    // Each pass adds one more card and leaves the earlier ones, so the case index doubles as the
    // device number.
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(std::string(cases[c].source) + " " + std::to_string(cases[c].bits));
        AddRecorder(cases[c].source, 0);
        Stream stream(false);
        WAVEFORMATEX format = wave_images::Pcm(2, 8000, cases[c].bits);
        ASSERT_MMR(stream.Open(nullptr, UINT(c), format), MMSYSERR_NOERROR);
        Buffer& buffer = stream.NewBuffer(format.nBlockAlign * 80); // ten periods of the tone
        ASSERT_MMR(stream.Queue(buffer), MMSYSERR_NOERROR);
        ASSERT_MMR(stream.Send(WIDM_START), MMSYSERR_NOERROR);
        ASSERT_TRUE(stream.WaitFor(WIM_DATA, 1));
        std::vector<double> left;
        for (size_t frame = 0; frame < 80; ++frame) {
            const char* at = buffer.data.data() + frame * format.nBlockAlign;
            size_t half = format.nBlockAlign / 2;
            ASSERT_EQ(std::string(at, half), std::string(at + half, half)) << frame;
            // Both sizes are scaled to about -1..1: the 8-bit byte 255 gives 127 / 127 = 1, and
            // the 16-bit bytes FF 7F, low byte first, give 32767 / 32767 = 1. The cast to int16_t
            // restores the sign.
            left.push_back(cases[c].bits == 8
                               ? (static_cast<unsigned char>(at[0]) - 128) / 127.0
                               : int16_t(uint16_t(static_cast<unsigned char>(at[0]) |
                                                  static_cast<unsigned char>(at[1]) << 8)) /
                                     32767.0);
        }
        bool tone = std::string(cases[c].source) != "silence";
        for (size_t frame = 0; frame < left.size(); ++frame) {
            // The tone starts at phase 0, peaks at 0.8 and takes 8 frames a period, so frame 2 is
            // 0.8 and frame 6 is -0.8.
            double expected =
                tone ? 0.8 * std::sin(2 * std::numbers::pi * 1000 * double(frame) / 8000) : 0;
            // One 8-bit step is 1 / 127, about 0.008, so the tolerance leaves room for rounding to
            // a neighbouring step.
            EXPECT_NEAR(left[frame], expected, 0.01) << frame;
        }
    }
}

TEST(WdmaudCapture, StopHandsBackThePartlyFilledBufferAndKeepsEmptyOnes) {
    AddRecorder("counter", 1);
    Stream stream(false);
    ASSERT_MMR(stream.Open(nullptr, 0, wave_images::Pcm(1, 8000, 8)), MMSYSERR_NOERROR);
    Buffer& first = stream.NewBuffer(8000);
    Buffer& second = stream.NewBuffer(8000);
    ASSERT_MMR(stream.Queue(first), MMSYSERR_NOERROR);
    ASSERT_MMR(stream.Queue(second), MMSYSERR_NOERROR);
    ASSERT_MMR(stream.Send(WIDM_START), MMSYSERR_NOERROR);
    // At speed 1 a buffer takes a whole second, so stopping at the first sign of progress catches
    // it partly filled.
    while (stream.Position() == 0)
        std::this_thread::sleep_for(milliseconds(1));
    ASSERT_MMR(stream.Send(WIDM_STOP), MMSYSERR_NOERROR);

    // Back when the stop returns, with what it holds.
    ASSERT_EQ(stream.Notes(WIM_DATA).size(), 1u);
    DWORD held = first.header.dwBytesRecorded;
    EXPECT_GT(held, 0u);
    EXPECT_LT(held, 8000u);
    EXPECT_EQ(first.Recorded(), Counting(0, held));
    EXPECT_EQ(stream.Position(), held);
    EXPECT_TRUE(second.header.dwFlags & WHDR_INQUEUE);
    // The second buffer is now first in line with no bytes recorded, so another stop has nothing
    // to hand back.
    EXPECT_MMR(stream.Send(WIDM_STOP), MMSYSERR_NOERROR) << "the empty one stays";
    EXPECT_EQ(stream.Notes(WIM_DATA).size(), 1u);
    // The refused close must leave the stream usable, since the restart below goes on with it.
    EXPECT_MMR(stream.Send(WIDM_CLOSE), WAVERR_STILLPLAYING);

    // Started again, the pattern goes on where it stopped.
    ASSERT_MMR(stream.Send(WIDM_START), MMSYSERR_NOERROR);
    // The position stood at held after the stop, so a change means that the second buffer has
    // received bytes; a reset any sooner could return it empty.
    while (stream.Position() == held)
        std::this_thread::sleep_for(milliseconds(1));
    ASSERT_MMR(stream.Send(WIDM_RESET), MMSYSERR_NOERROR);
    ASSERT_EQ(stream.Notes(WIM_DATA).size(), 2u);
    EXPECT_GT(second.header.dwBytesRecorded, 0u);
    EXPECT_EQ(second.Recorded(), Counting(held, second.header.dwBytesRecorded));
    EXPECT_EQ(stream.Position(), 0u);
    EXPECT_MMR(stream.Send(WIDM_CLOSE), MMSYSERR_NOERROR);
    EXPECT_EQ(stream.AllNotes().back().message, WIM_CLOSE);
}

TEST(WdmaudCapture, ResetHandsBackEveryBufferAndAddBufferNeedsAPreparedOne) {
    AddRecorder("silence", 1);
    Stream stream(false);
    ASSERT_MMR(stream.Open(nullptr, 0, wave_images::Pcm(1, 8000, 8)), MMSYSERR_NOERROR);
    // Queue would prepare the header first, so this one is sent by hand.
    Buffer& unprepared = stream.NewBuffer(10);
    EXPECT_MMR(stream.Send(WIDM_ADDBUFFER, reinterpret_cast<DWORD_PTR>(&unprepared.header),
                           sizeof(WAVEHDR)),
               WAVERR_UNPREPARED);
    std::vector<Buffer*> buffers;
    for (int i = 0; i < 3; ++i) {
        buffers.push_back(&stream.NewBuffer(800));
        ASSERT_MMR(stream.Queue(*buffers.back()), MMSYSERR_NOERROR);
    }
    ASSERT_MMR(stream.Send(WIDM_RESET), MMSYSERR_NOERROR) << "never started";
    std::vector<Stream::Note> data = stream.Notes(WIM_DATA);
    ASSERT_EQ(data.size(), 3u);
    for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(data[i].header, &buffers[i]->header);
        EXPECT_EQ(buffers[i]->header.dwBytesRecorded, 0u);
        // The mask leaves out other flags, such as WHDR_PREPARED, and wants done set with in-queue
        // cleared.
        EXPECT_EQ(buffers[i]->header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    EXPECT_MMR(stream.Send(WIDM_CLOSE), MMSYSERR_NOERROR);
}

} // namespace
