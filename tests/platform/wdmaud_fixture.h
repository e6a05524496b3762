// What the tests of wdmaud.drv share: the loaded driver, cards of their own,
// streams opened through the driver's entry points and the notifications
// those streams sent.
#pragma once

#include "support/test_root.h"
#include "support/wave_images.h"

#include <cards/card_editor.h>
#include <platform/win32.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wdmaud_test {

struct Driver {
    DRIVERMESSAGEPROC wod = nullptr;
    DRIVERMESSAGEPROC wid = nullptr;
    DRIVERMESSAGEPROC mxd = nullptr;
    DRIVERPROC driverProc = nullptr;
};

// wdmaud.drv, loaded by name from the system directory once per process.
const Driver& TheDriver();

// Adds a card; fails the test when that does not work.
platform::cards::Card AddCard(const platform::cards::CardSettings& settings);

std::u16string Wide(const std::string& text);
std::string Narrow(const WCHAR* text);
using test_support::InRoot;
using test_support::ReadFile;

using Clock = std::chrono::steady_clock;

// A program's buffer with its header; the address stays put.
struct Buffer {
    explicit Buffer(std::string bytes);
    std::string data;
    WAVEHDR header{};
    std::string Recorded() const { return data.substr(0, header.dwBytesRecorded); }
};

// An open stream of one direction, through the driver's entry points, with
// a function callback that records every notification.
class Stream {
public:
    struct Note {
        UINT message;
        WAVEHDR* header;
        DWORD headerFlags;  // as the callback saw them
        DWORD position = 0; // GETPOS in bytes, asked from inside the callback
        Clock::time_point time;
        std::thread::id thread;
        HDRVR device;
        DWORD_PTR user;
    };

    explicit Stream(bool playback) : playback_(playback) {}
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Opens device `device` of the card named by path (or over all cards).
    MMRESULT Open(const std::u16string* path, UINT device, const WAVEFORMATEX& format,
                  DWORD flags = CALLBACK_FUNCTION);
    DWORD Send(UINT message, DWORD_PTR p1 = 0, DWORD_PTR p2 = 0) const;
    // A buffer that lives as long as the stream, which is reset and closed
    // before its buffers go.
    Buffer& NewBuffer(std::string bytes);
    Buffer& NewBuffer(size_t size) { return NewBuffer(std::string(size, '\0')); }
    // Prepares the buffer and writes (or adds) it.
    DWORD Queue(Buffer& buffer) const;
    DWORD Position(UINT type = TIME_BYTES) const;
    DWORD_PTR instance() const { return instance_; }

    // Waits until `count` notifications of `message` have arrived.
    bool WaitFor(UINT message, size_t count, int timeoutMs = 20000);
    std::vector<Note> Notes(UINT message) const;
    std::vector<Note> AllNotes() const;
    // Runs inside the callback before each notification is recorded.
    std::function<void(const Note&)> onNote;

    static inline const HWAVE kWave = reinterpret_cast<HWAVE>(DWORD_PTR(0x5A5A));

private:
    static void Callback(HDRVR device, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2);
    const DRIVERMESSAGEPROC& Proc() const { return playback_ ? TheDriver().wod : TheDriver().wid; }

    const bool playback_;
    DWORD_PTR instance_ = 0;
    mutable std::mutex mutex_; // guards notes_
    std::condition_variable arrived_;
    std::vector<Note> notes_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

} // namespace wdmaud_test
