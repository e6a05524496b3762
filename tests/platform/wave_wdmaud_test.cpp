// Playing and recording through the system's own driver list, that is
// wdmaud.drv with simulated cards that run as fast as they can.
#include "wave_fixture.h"

#include "support/results.h"
#include "support/test_root.h"

#include <cards/card_editor.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numeric>

namespace {

using test_support::ReadFile;

// failOpen is the result that opening the card shall give, which makes a card look busy. Without
// it the card opens normally. The string goes to the sink, the source or both, depending on what
// the card can do.
platform::cards::Card AddCard(const std::string& name, bool play, bool record,
                              const std::string& sinkOrSource = "",
                              std::optional<DWORD> failOpen = std::nullopt) {
    platform::cards::CardSettings settings;
    settings.friendlyName = name;
    settings.play = play;
    settings.record = record;
    settings.speed = 0;
    if (play && !sinkOrSource.empty())
        settings.sink = sinkOrSource;
    if (record && !sinkOrSource.empty())
        settings.source = sinkOrSource;
    settings.failOpen = failOpen;
    platform::cards::Card card;
    EXPECT_EQ(platform::cards::AddCard(settings, &card), ERROR_SUCCESS);
    return card;
}

// A player that keeps a few buffers queued and refills each one from the
// driver's thread, inside the WOM_DONE callback.
struct Player {
    static constexpr int kHeaders = 3;
    // The headers point straight into this string, so it must not be resized or changed once
    // playing has started.
    std::string data;
    DWORD chunk = 0;
    HWAVEOUT wave = nullptr;
    WAVEHDR headers[kHeaders] = {};
    // Guards next and finished, which the test's thread uses while it queues the first buffers and
    // the driver's thread uses in the callback.
    std::mutex mutex;
    size_t next = 0; // offset of the next chunk to write
    // Headers that found no data left. Comparing with kHeaders makes the last of the three, and
    // not the first, end the wait.
    int finished = 0;
    // An auto-reset event. It keeps its signal until someone waits, so finishing before the wait
    // starts does no harm.
    HANDLE allDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);

    ~Player() { CloseHandle(allDone); }

    // Fills a header with the next chunk; false once everything was written,
    // and then the last header to come back ends the playing.
    bool Refill(WAVEHDR* header) {
        std::lock_guard lock(mutex);
        if (next >= data.size()) {
            if (++finished == kHeaders)
                SetEvent(allDone);
            return false;
        }
        // The last chunk is whatever is left: the test's 88228 bytes in chunks of 1764 make 50
        // full ones and one of 28.
        DWORD size = DWORD(std::min<size_t>(chunk, data.size() - next));
        header->lpData = data.data() + next;
        header->dwBufferLength = size;
        next += size;
        return true;
    }

    void Queue(WAVEHDR* header) {
        // The lock is released when Refill returns, before the write. A std::mutex may not be
        // locked twice by one thread, so a callback arriving from inside waveOutWrite would
        // otherwise get stuck.
        if (Refill(header)) {
            EXPECT_MMR(waveOutWrite(wave, header, sizeof *header), MMSYSERR_NOERROR);
        }
    }

    // Static, since the API takes a plain function; the Player comes back through the instance
    // value given to waveOutOpen. The open and close notifications arrive here too and are
    // skipped.
    static void Callback(HDRVR, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
        if (message == WOM_DONE)
            reinterpret_cast<Player*>(instance)->Queue(reinterpret_cast<WAVEHDR*>(p1));
    }
};

TEST(WaveThroughWdmaud, PlaysEveryByteIntoTheCardsSink) {
    std::string sink = test_support::RootPath() + "/played.raw";
    AddCard("Sink card", true, false, "file:" + sink);
    Player player;
    // The extra 28 bytes keep the length from being a multiple of the chunk, so the end of the
    // data is a short buffer.
    player.data.resize(44100 * 4 / 2 + 7 * 4); // half a second and a few frames
    for (size_t i = 0; i < player.data.size(); ++i)
        player.data[i] = char(i * 7 + i / 256);
    // 1764 bytes, that is 441 frames of 4 bytes: a buffer has to hold whole frames.
    player.chunk = 4410 * 4 / 10;
    WAVEFORMATEX format = wave_images::Pcm(2, 44100, 16);
    ASSERT_MMR(waveOutOpen(&player.wave, 0, &format, DWORD_PTR(&Player::Callback),
                           DWORD_PTR(&player), CALLBACK_FUNCTION),
               MMSYSERR_NOERROR);
    // The headers are prepared once with a full chunk's length. Refill then sets the pointer and
    // length anew before each write, while they stay prepared until the end.
    for (WAVEHDR& header : player.headers) {
        header.lpData = player.data.data();
        header.dwBufferLength = player.chunk;
        ASSERT_MMR(waveOutPrepareHeader(player.wave, &header, sizeof header), MMSYSERR_NOERROR);
    }
    // Paused while the first buffers go in: a buffer that came back meanwhile
    // would be refilled and written before the later ones, out of order.
    ASSERT_MMR(waveOutPause(player.wave), MMSYSERR_NOERROR);
    for (WAVEHDR& header : player.headers)
        player.Queue(&header);
    ASSERT_MMR(waveOutRestart(player.wave), MMSYSERR_NOERROR);
    // The signal means that all three headers are back, so the unprepare calls below cannot meet
    // one that is still queued.
    ASSERT_EQ(WaitForSingleObject(player.allDone, 30000), WAIT_OBJECT_0);
    MMTIME time{TIME_BYTES};
    ASSERT_MMR(waveOutGetPosition(player.wave, &time, sizeof time), MMSYSERR_NOERROR);
    // The position counts played bytes, so it must have reached the full 88228 while the stream is
    // still open.
    EXPECT_EQ(time.u.cb, player.data.size());
    for (WAVEHDR& header : player.headers)
        EXPECT_MMR(waveOutUnprepareHeader(player.wave, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_MMR(waveOutClose(player.wave), MMSYSERR_NOERROR);
    EXPECT_TRUE(ReadFile(sink) == player.data) << "the sink holds exactly what was played";
}

// Recorded headers as the driver hands them back, from its thread.
struct Recorder {
    // Guards done, which the driver's thread fills and the test's thread empties.
    std::mutex mutex;
    std::deque<WAVEHDR*> done;
    // Signals do not add up: two buffers finished before a wait leave a single one. The event is
    // therefore only a hint to look into done again.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);

    ~Recorder() { CloseHandle(event); }

    // Looks into the queue before it waits, so a buffer whose signal was merged with another is
    // not missed. A signal left over from a buffer already taken just costs one more round. Null
    // means that nothing came for 30 seconds.
    WAVEHDR* Next() {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (!done.empty()) {
                    WAVEHDR* header = done.front();
                    done.pop_front();
                    return header;
                }
            }
            if (WaitForSingleObject(event, 30000) != WAIT_OBJECT_0)
                return nullptr;
        }
    }

    static void Callback(HDRVR, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
        // The open and close notifications carry no header, so they must not reach the queue.
        if (message != WIM_DATA)
            return;
        auto* recorder = reinterpret_cast<Recorder*>(instance);
        {
            std::lock_guard lock(recorder->mutex);
            recorder->done.push_back(reinterpret_cast<WAVEHDR*>(p1));
        }
        // Signalled after the lock is released and the header is in the queue, so the woken thread
        // finds it there.
        SetEvent(recorder->event);
    }
};

TEST(WaveThroughWdmaud, RecordsTheCardsCounterPattern) {
    AddCard("Counter card", false, true, "counter");
    Recorder recorder;
    WAVEFORMATEX format = wave_images::Pcm(1, 8000, 8);
    HWAVEIN wave = nullptr;
    ASSERT_MMR(waveInOpen(&wave, 0, &format, DWORD_PTR(&Recorder::Callback), DWORD_PTR(&recorder),
                          CALLBACK_FUNCTION),
               MMSYSERR_NOERROR);
    std::vector<std::vector<char>> buffers(4, std::vector<char>(700));
    // Sized once and never grown: the driver keeps pointers to the headers, and a reallocation
    // would move them.
    std::vector<WAVEHDR> headers(buffers.size());
    for (size_t i = 0; i < headers.size(); ++i) {
        headers[i].lpData = buffers[i].data();
        headers[i].dwBufferLength = DWORD(buffers[i].size());
        ASSERT_MMR(waveInPrepareHeader(wave, &headers[i], sizeof headers[i]), MMSYSERR_NOERROR);
        ASSERT_MMR(waveInAddBuffer(wave, &headers[i], sizeof headers[i]), MMSYSERR_NOERROR);
    }
    // The buffers are queued first, so the first recorded byte already has a place to go and the
    // pattern starts at 0.
    ASSERT_MMR(waveInStart(wave), MMSYSERR_NOERROR);
    std::string recorded;
    // With 700 bytes each this takes 13 buffers, 9100 bytes, so the four headers go round several
    // times. As 700 is no multiple of 256, a lost or swapped buffer breaks the count.
    while (recorded.size() < 9000) {
        WAVEHDR* header = recorder.Next();
        ASSERT_NE(header, nullptr) << "no buffer came back";
        // Copied before the buffer is queued again, since the driver may overwrite it from then
        // on.
        recorded.append(header->lpData, header->dwBytesRecorded);
        ASSERT_MMR(waveInAddBuffer(wave, header, sizeof *header), MMSYSERR_NOERROR);
    }
    // Hands back the buffers that are still queued; without it the unprepare calls would find them
    // in use.
    ASSERT_MMR(waveInReset(wave), MMSYSERR_NOERROR);
    for (WAVEHDR& header : headers)
        EXPECT_MMR(waveInUnprepareHeader(wave, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_MMR(waveInClose(wave), MMSYSERR_NOERROR);
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(BYTE(recorded[i]), BYTE(i)) << "byte " << i;
}

TEST(WaveThroughWdmaud, CardsAreNumberedAndTheMapperSkipsABusyOne) {
    std::string sink = test_support::RootPath() + "/second.raw";
    // The card is present and counted, but each open of it answers MMSYSERR_ALLOCATED.
    AddCard("Busy card", true, false, "", MMSYSERR_ALLOCATED);
    AddCard("Play card", true, false, "file:" + sink);
    std::string accents; // 20 characters of two bytes each
    for (int i = 0; i < 20; ++i)
        accents += "\xC3\xA9";
    AddCard(accents, true, true);
    // All three cards play, but only the last one records. Each card brings one mixer.
    ASSERT_EQ(waveOutGetNumDevs(), 3u);
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    ASSERT_EQ(mixerGetNumDevs(), 3u);

    WAVEOUTCAPSA caps{};
    ASSERT_MMR(waveOutGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Play card");
    ASSERT_MMR(waveOutGetDevCapsA(2, &caps, sizeof caps), MMSYSERR_NOERROR);
    // szPname has 32 bytes, one of them for the terminating zero. Fifteen characters fill 30 of
    // the other 31, and a sixteenth would be cut in half.
    std::string fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen += "\xC3\xA9";
    EXPECT_EQ(std::string(caps.szPname), fifteen) << "31 bytes hold 15 whole characters";

    WAVEFORMATEX format = wave_images::Pcm(1, 8000, 16);
    HWAVEOUT wave = nullptr;
    // Opened by its number the busy card reports its error; only the mapper goes on to another
    // card.
    EXPECT_MMR(waveOutOpen(&wave, 0, &format, 0, 0, 0), MMSYSERR_ALLOCATED);
    ASSERT_MMR(waveOutOpen(&wave, WAVE_MAPPER, &format, 0, 0, 0), MMSYSERR_NOERROR);
    UINT id = 0;
    EXPECT_MMR(waveOutGetID(wave, &id), MMSYSERR_NOERROR);
    // The stream keeps the mapper's number, not the number of the card that was chosen behind it.
    EXPECT_EQ(id, WAVE_MAPPER);
    ASSERT_MMR(waveOutClose(wave), MMSYSERR_NOERROR);
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_MMR(waveOutOpen(&wave, WAVE_MAPPER, &format, DWORD_PTR(done), 0, CALLBACK_EVENT),
               MMSYSERR_NOERROR);
    // An event callback is signalled for the open as well. That signal must be used up here, or
    // the wait after the write would return before the buffer is done.
    ASSERT_EQ(WaitForSingleObject(done, 30000), WAIT_OBJECT_0) << "the open's notification";
    char bytes[16] = "played by card1";
    WAVEHDR header{bytes, sizeof bytes};
    ASSERT_MMR(waveOutPrepareHeader(wave, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_MMR(waveOutWrite(wave, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(WaitForSingleObject(done, 30000), WAIT_OBJECT_0);
    EXPECT_TRUE(header.dwFlags & WHDR_DONE);
    ASSERT_MMR(waveOutUnprepareHeader(wave, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_MMR(waveOutClose(wave), MMSYSERR_NOERROR);
    CloseHandle(done);
    // All 16 bytes count, 15 characters and the closing zero. The sink holds nothing else, as the
    // earlier mapper stream was closed without a write.
    EXPECT_EQ(ReadFile(sink), std::string(bytes, sizeof bytes))
        << "the mapper used the second card";

    WAVEFORMATEX wide = wave_images::Pcm(2, 8000, 24);
    EXPECT_MMR(waveOutOpen(&wave, 1, &wide, 0, 0, 0), WAVERR_BADFORMAT);
    // A query opens nothing, so it needs no place for a handle.
    EXPECT_MMR(waveOutOpen(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY),
               MMSYSERR_NOERROR);

    HMIXER mixer = nullptr;
    ASSERT_MMR(mixerOpen(&mixer, 1, 0, 0, 0), MMSYSERR_NOERROR);
    MIXERCAPSA mixerCaps{};
    // The open handle stands in for the number and has to lead to the same card, number 1.
    ASSERT_MMR(mixerGetDevCapsA(UINT_PTR(mixer), &mixerCaps, sizeof mixerCaps), MMSYSERR_NOERROR);
    EXPECT_STREQ(mixerCaps.szPname, "Play card");
    EXPECT_MMR(mixerClose(mixer), MMSYSERR_NOERROR);
}

} // namespace
