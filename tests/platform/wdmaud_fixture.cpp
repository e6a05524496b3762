/*
 * Loads the driver once and lets tests drive it through its exported message functions as a
 * program's wave calls would. A stream opens with its own address as callback data, so each
 * notification finds its way back to the object, where it is stored under a mutex and wakes a
 * waiting test. The calls go in order: Open, then NewBuffer and Queue, then WaitFor or Notes to
 * see what came back. The direction given at construction picks the playback or recording form of
 * each message.
 */
#include "wdmaud_fixture.h"

#include "support/results.h"
#include "support/test_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace wdmaud_test {

const Driver& TheDriver() {
    static const Driver driver = [] {
        Driver loaded;
        HMODULE module = LoadLibraryA("wdmaud.drv");
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // has to return one.
        EXPECT_NE(module, nullptr) << GetLastError();
        loaded.wod = reinterpret_cast<DRIVERMESSAGEPROC>(GetProcAddress(module, "wodMessage"));
        loaded.wid = reinterpret_cast<DRIVERMESSAGEPROC>(GetProcAddress(module, "widMessage"));
        loaded.mxd = reinterpret_cast<DRIVERMESSAGEPROC>(GetProcAddress(module, "mxdMessage"));
        loaded.driverProc = reinterpret_cast<DRIVERPROC>(GetProcAddress(module, "DriverProc"));
        EXPECT_TRUE(loaded.wod && loaded.wid && loaded.mxd && loaded.driverProc);
        return loaded;
    }();
    return driver;
}

platform::cards::Card AddCard(const platform::cards::CardSettings& settings) {
    platform::cards::Card card;
    EXPECT_EQ(platform::cards::AddCard(settings, &card), ERROR_SUCCESS);
    return card;
}

// Turns each byte into one unit, which is right for ASCII text; a multi-byte UTF-8 character would
// become several units.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string Narrow(const WCHAR* text) {
    std::string narrow;
    for (; *text; ++text)
        narrow.push_back(char(*text));
    return narrow;
}

Buffer::Buffer(std::string bytes) : data(std::move(bytes)) {
    // The header points into this object's own string, so a Buffer must not be copied or moved;
    // NewBuffer holds each one through a unique_ptr.
    header.lpData = data.data();
    header.dwBufferLength = DWORD(data.size());
}

Stream::~Stream() {
    if (instance_) {
        // Reset comes first, since a close with buffers still queued is refused with
        // WAVERR_STILLPLAYING.
        Send(playback_ ? WODM_RESET : WIDM_RESET);
        Send(playback_ ? WODM_CLOSE : WIDM_CLOSE);
    }
}

MMRESULT Stream::Open(const std::u16string* path, UINT device, const WAVEFORMATEX& format,
                      DWORD flags) {
    WAVEOPENDESC desc{};
    desc.hWave = kWave;
    desc.lpFormat = const_cast<WAVEFORMATEX*>(&format);
    desc.dwCallback = reinterpret_cast<DWORD_PTR>(&Callback);
    desc.dwInstance = reinterpret_cast<DWORD_PTR>(this);
    desc.dnDevNode = path ? reinterpret_cast<DWORD_PTR>(path->c_str()) : 0;
    return Proc()(device, playback_ ? WODM_OPEN : WIDM_OPEN,
                  reinterpret_cast<DWORD_PTR>(&instance_), reinterpret_cast<DWORD_PTR>(&desc),
                  flags);
}

DWORD Stream::Send(UINT message, DWORD_PTR p1, DWORD_PTR p2) const {
    return Proc()(0, message, instance_, p1, p2);
}

Buffer& Stream::NewBuffer(std::string bytes) {
    buffers_.push_back(std::make_unique<Buffer>(std::move(bytes)));
    return *buffers_.back();
}

DWORD Stream::Queue(Buffer& buffer) const {
    auto header = reinterpret_cast<DWORD_PTR>(&buffer.header);
    // MMSYSERR_NOERROR is 0, so any other result means the prepare failed and the buffer is not
    // queued.
    if (DWORD result = Send(playback_ ? WODM_PREPARE : WIDM_PREPARE, header, sizeof(WAVEHDR)))
        return result;
    return Send(playback_ ? WODM_WRITE : WIDM_ADDBUFFER, header, sizeof(WAVEHDR));
}

DWORD Stream::Position(UINT type) const {
    MMTIME time{};
    time.wType = type;
    EXPECT_MMR(Send(playback_ ? WODM_GETPOS : WIDM_GETPOS, reinterpret_cast<DWORD_PTR>(&time),
                    sizeof time),
               MMSYSERR_NOERROR);
    // The members of the union share their storage, so this also yields the milliseconds when
    // TIME_MS was asked.
    return time.u.cb;
}

void Stream::Callback(HDRVR device, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR) {
    auto* stream = reinterpret_cast<Stream*>(user);
    auto* header = reinterpret_cast<WAVEHDR*>(p1);
    Note note{message, header,       header ? header->dwFlags : 0,
              0,       Clock::now(), std::this_thread::get_id(),
              device,  user};
    if (message == WOM_DONE || message == WIM_DATA)
        note.position = stream->Position();
    // Called before the lock is taken, so onNote may itself use Notes or AllNotes; the mutex is
    // not recursive.
    if (stream->onNote)
        stream->onNote(note);
    // Last, and under the lock: a test that saw the note may end the stream.
    std::lock_guard lock(stream->mutex_);
    stream->notes_.push_back(note);
    stream->arrived_.notify_all();
}

bool Stream::WaitFor(UINT message, size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // Counts from the first note of the stream, including those that came before the call, so an
    // early notification is not missed. The result is false when the time runs out.
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t seen = 0;
        for (const Note& note : notes_)
            seen += note.message == message;
        return seen >= count;
    });
}

std::vector<Stream::Note> Stream::Notes(UINT message) const {
    std::vector<Note> matching;
    for (const Note& note : AllNotes())
        if (note.message == message)
            matching.push_back(note);
    return matching;
}

std::vector<Stream::Note> Stream::AllNotes() const {
    std::lock_guard lock(mutex_);
    return notes_;
}

} // namespace wdmaud_test
