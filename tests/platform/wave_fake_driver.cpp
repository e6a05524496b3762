// A wave and mixer driver for the wave API's tests, built in several variants
// (see wave.cmake). It answers at once, on the caller's thread, and records
// what it was sent: DriverProc and the life-cycle messages as lines of
// <root>/<module file name>.log (they matter at load and at exit), every
// message to its entry points in a table the test reads through FakeCall.
#include <platform/config.h>
#include <platform/wave.h>
#include <platform/win32.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#ifndef FAKE_OUT
// Number of devices reported for WODM_GETNUMDEVS. At 0 wodMessage is not compiled, so the module
// has no such entry point; FAKE_IN and FAKE_MIXERS work the same way for theirs.
#define FAKE_OUT 0
#endif
#ifndef FAKE_IN
#define FAKE_IN 0
#endif
#ifndef FAKE_MIXERS
#define FAKE_MIXERS 0
#endif
#ifndef FAKE_LOAD_ANSWER
#define FAKE_LOAD_ANSWER 1
#endif
#ifndef FAKE_OPEN_ANSWER
#define FAKE_OPEN_ANSWER 0x1234
#endif
#ifndef FAKE_NAME
#define FAKE_NAME "Fake"
#endif

// One message to an entry point: 'o' wodMessage, 'i' widMessage, 'm' mxdMessage.
struct FakeCallRecord {
    char entry;
    UINT device, message;
    DWORD_PTR user, p1, p2;
    // Record leaves it at 0 and StoreValue fills it in, so it stays 0 for other messages, for a
    // refused open and for a format query.
    DWORD_PTR stored; // an open: the per-stream value stored at `user`
};

namespace {

// Guards the call table, the client list, the value counter and the log file. It is not recursive:
// Notify and ReportCount have to run without it, because a client or the wave API may call back
// into this module.
std::mutex g_lock;
std::vector<FakeCallRecord> g_calls;
std::string g_logPath;
// Stream values count up from here, so value minus kFirstValue is the stream's index in g_clients.
constexpr DWORD_PTR kFirstValue = 0x5EED0001;
// One below the first value because StoreValue increments before use: the first stream gets
// 0x5EED0001, the second 0x5EED0002.
DWORD_PTR g_nextValue = kFirstValue - 1;
// One volume for the whole module, whichever device or stream sets it. wodMessage alone uses it,
// hence the attribute.
[[maybe_unused]] DWORD g_deviceVolume = 0xFFFFFFFF;

// Opens, appends and closes for every line, so a test can read the log while the driver is still
// loaded. If the file cannot be opened the line is dropped silently.
void Log(const std::string& line) {
    std::lock_guard lock(g_lock);
    if (FILE* file = std::fopen(g_logPath.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Written to the log when the module's static objects go, so that a test can
// tell whether the exit messages came first.
struct ExitWitness {
    // g_witness is defined after g_lock and g_logPath, so it is destroyed before them and Log
    // still has both to work with. Moving it above them would break that.
    ~ExitWitness() { Log("static destructor"); }
} g_witness;

// Returns the record's index, not a reference, because a later push_back may move the records.
// StoreValue uses the index to complete the record of an open.
size_t Record(char entry, UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2) {
    std::lock_guard lock(g_lock);
    g_calls.push_back({entry, device, message, user, p1, p2, 0});
    return g_calls.size() - 1;
}

const char* LifecycleName(UINT message) {
    switch (message) {
    case DRVM_INIT:
        return "DRVM_INIT";
    case DRVM_EXIT:
        return "DRVM_EXIT";
    default:
        return nullptr;
    }
}

// True means the message was DRVM_INIT or DRVM_EXIT and is now in the log. The entry points then
// return before Record, so these two never appear in the table.
bool Lifecycle(const char* entry, UINT message) {
    const char* name = LifecycleName(message);
    if (name)
        Log(std::string(entry) + " " + name);
    return name != nullptr;
}

// A template because the wave-out, wave-in and mixer caps share these members without a common
// base. `device` is the driver's own number, so a module named "M" calls its second mixer "M mixer
// 1" whatever number programs know it by.
template <class Caps> void FillCaps(Caps* caps, const char* kind, UINT device) {
    caps->wMid = 0x7A;
    caps->wPid = WORD(device);
    caps->vDriverVersion = 0x0203;
    std::string name = std::string(FAKE_NAME) + " " + kind + " " + std::to_string(device);
    // Copies at most MAXPNAMELEN - 1 characters, widening each one, which is enough for ASCII
    // names. No terminator is written, so szPname has to arrive zeroed.
    for (size_t i = 0; i < name.size() && i < MAXPNAMELEN - 1; ++i)
        caps->szPname[i] = WCHAR(name[i]);
}

// The client of a stream, remembered from its open description.
struct Client {
    DWORD_PTR callback;
    // One of the DCB_ types, as DriverCallback expects it, not the CALLBACK_ flag of the open
    // call.
    DWORD kind;
    // Also marks the stream as open: Close sets it to null. For a mixer it holds the HMIXER, cast.
    HWAVE wave;
    DWORD_PTR instance;

    void Notify(UINT message, DWORD_PTR p1) const {
        DriverCallback(callback, kind, reinterpret_cast<HDRVR>(wave), message, instance, p1, 0);
    }
};

// By stored value; a deque, so that a client stays where it is.
std::deque<Client> g_clients;

// The returned pointer outlives the lock because clients are appended and never erased. Value
// 0x5EED0002 gives index 1; a value below kFirstValue, such as 0, wraps to a huge index and yields
// null.
Client* ClientOf(DWORD_PTR user) {
    std::lock_guard lock(g_lock);
    size_t index = user - kFirstValue;
    return index < g_clients.size() ? &g_clients[index] : nullptr;
}

// Stores a stream's value at `user`, remembering its client under it.
void StoreValue(size_t call, DWORD_PTR user, const Client& client) {
    // Counter, record and client change under one lock, so the nth value always belongs to the nth
    // client, even when streams are opened on several threads.
    std::lock_guard lock(g_lock);
    DWORD_PTR value = ++g_nextValue;
    *reinterpret_cast<DWORD_PTR*>(user) = value;
    g_calls[call].stored = value;
    g_clients.push_back(client);
}

#ifdef FAKE_REENTRANT
// Calls the wave API from inside a driver message and logs what it answers at that moment, which
// shows how the API copes with a driver that re-enters it.
void ReportCount(const char* when) {
    WAVEOUTCAPSA caps{};
    MMRESULT capsResult = waveOutGetDevCapsA(0, &caps, sizeof caps);
    Log(std::string(when) + " sees " + std::to_string(waveOutGetNumDevs()) + " devices, caps " +
        std::to_string(capsResult));
}
#endif

// The wave helpers below are unused in the mixer-only variant.

// Device k of a direction takes PCM up to 8,000 * (k + 1) samples a second.
[[maybe_unused]] MMRESULT Open(char entry, size_t call, UINT device, DWORD_PTR user, DWORD_PTR p1,
                               DWORD_PTR p2, UINT openMessage) {
    const auto* desc = reinterpret_cast<const WAVEOPENDESC*>(p1);
    const WAVEFORMATEX* format = desc->lpFormat;
    // Device 0 takes up to 8,000 samples a second and device 1 up to 16,000, so 16,000 on device 0
    // is refused. Channels and sample size are not looked at.
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->nSamplesPerSec > 8000 * (device + 1))
        return WAVERR_BADFORMAT;
    // A query ends after the format check: no value is stored and the client gets no open message.
    if (p2 & WAVE_FORMAT_QUERY)
        return MMSYSERR_NOERROR;
#ifdef FAKE_REENTRANT
    ReportCount(entry == 'o' ? "WODM_OPEN" : "WIDM_OPEN");
#else
    (void)entry;
#endif
    // The callback type sits in the upper word of the open flags: CALLBACK_FUNCTION, 0x00030000,
    // shifted by 16 gives 3, which is DCB_FUNCTION.
    Client client{desc->dwCallback, DWORD(p2 >> 16) & DCB_TYPEMASK, desc->hWave, desc->dwInstance};
    // Has to come before Notify, so that the stream's value is in place when the client hears of
    // the open.
    StoreValue(call, user, client);
    client.Notify(openMessage, 0);
    return MMSYSERR_NOERROR;
}

[[maybe_unused]] MMRESULT Prepare(DWORD_PTR p1, bool prepare) {
#ifdef FAKE_NO_PREPARE
    (void)p1;
    (void)prepare;
    // The header is left untouched, so any WHDR_PREPARED a test then sees was set by the API.
    return MMSYSERR_NOTSUPPORTED;
#else
    auto* header = reinterpret_cast<WAVEHDR*>(p1);
    // Changes the one flag and keeps the rest: unpreparing a header with PREPARED and DONE leaves
    // DONE.
    header->dwFlags = prepare ? header->dwFlags | WHDR_PREPARED : header->dwFlags & ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
#endif
}

// Buffers come back at once: played, or filled with 0x5A bytes.
[[maybe_unused]] MMRESULT HandBack(DWORD_PTR user, DWORD_PTR p1, UINT doneMessage, bool record) {
    Client* client = ClientOf(user);
    if (!client)
        return MMSYSERR_INVALHANDLE;
    auto* header = reinterpret_cast<WAVEHDR*>(p1);
    if (record) {
        // The whole buffer counts as recorded, so a 64-byte buffer comes back with dwBytesRecorded
        // at 64.
        std::memset(header->lpData, 0x5A, header->dwBufferLength);
        header->dwBytesRecorded = header->dwBufferLength;
    }
    // DONE is set and INQUEUE cleared in one store, so a polling client never sees one change
    // without the other. The release order makes the recorded bytes and their count visible to a
    // client that reads the flags with acquire; the store must therefore stay after them.
    std::atomic_ref(header->dwFlags)
        .store((header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE, std::memory_order_release);
    client->Notify(doneMessage, p1);
    return MMSYSERR_NOERROR;
}

[[maybe_unused]] MMRESULT Close(DWORD_PTR user, UINT closeMessage) {
    Client* client = ClientOf(user);
    // A null wave means the stream was closed before, so a second close is refused.
    if (!client || !client->wave)
        return MMSYSERR_INVALHANDLE;
    // The message needs the handle, yet the entry should already read as closed while the client's
    // callback runs. So the copy notifies and the entry is cleared first.
    Client copy = *client;
    client->wave = nullptr;
    copy.Notify(closeMessage, 0);
    return MMSYSERR_NOERROR;
}

} // namespace

PLATFORM_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(instance, path, sizeof path);
    std::string name = path;
    // The log path must be set at attach, before the first Log call. A path ending in
    // "/WaveFakeA.drv" gives "WaveFakeA.drv.log"; without a slash rfind returns npos, which plus
    // one wraps to 0 and keeps the whole name.
    g_logPath = platform::RootFile(name.substr(name.rfind('/') + 1) + ".log");
#ifdef FAKE_REFUSE_ATTACH
    Log("attach refused");
    return FALSE;
#else
    return TRUE;
#endif
}

PLATFORM_EXPORT LRESULT DriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM, LPARAM) {
    // Indexed by the message number, DRV_LOAD being 1 and DRV_FREE 6; the empty first entry keeps
    // the rest in step.
    static const char* const kNames[] = {"",          "DRV_LOAD",    "DRV_ENABLE", "DRV_OPEN",
                                         "DRV_CLOSE", "DRV_DISABLE", "DRV_FREE"};
    const char* name = message < std::size(kNames) ? kNames[message] : "DRV_other";
    Log(std::string(name) + " id=" + std::to_string(id) + (driver ? "" : " without handle"));
    switch (message) {
    case DRV_LOAD:
        return FAKE_LOAD_ANSWER;
    case DRV_OPEN:
#ifdef FAKE_REENTRANT
        ReportCount("DRV_OPEN");
#endif
        return FAKE_OPEN_ANSWER;
    default:
        return 1;
    }
}

#if FAKE_OUT > 0
PLATFORM_EXPORT DWORD wodMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    if (Lifecycle("wodMessage", message))
        return MMSYSERR_NOERROR;
    // Recorded before the switch, so messages that are refused below show up in the table too.
    size_t call = Record('o', device, message, user, p1, p2);
    switch (message) {
    case WODM_GETNUMDEVS:
        return FAKE_OUT;
    case WODM_GETDEVCAPS: {
        auto* caps = reinterpret_cast<WAVEOUTCAPSW*>(p1);
        FillCaps(caps, "out", device);
        // The shift gives each device its own format bit: WAVE_FORMAT_1M08 for device 0, the next
        // bit, WAVE_FORMAT_1S08, for device 1.
        caps->dwFormats = WAVE_FORMAT_1M08 << device;
        caps->wChannels = WORD(device + 1);
        caps->dwSupport = WAVECAPS_VOLUME | (device ? WAVECAPS_LRVOLUME : 0);
        return MMSYSERR_NOERROR;
    }
    case WODM_OPEN:
        return Open('o', call, device, user, p1, p2, WOM_OPEN);
    case WODM_CLOSE:
        return Close(user, WOM_CLOSE);
    case WODM_PREPARE:
    case WODM_UNPREPARE:
        return Prepare(p1, message == WODM_PREPARE);
    case WODM_WRITE:
        return HandBack(user, p1, WOM_DONE, false);
    case WODM_GETPOS: {
        auto* time = reinterpret_cast<MMTIME*>(p1);
        // Answers in bytes whatever time format the caller asked for; wType tells it so.
        time->wType = TIME_BYTES;
        time->u.cb = 4321;
        return MMSYSERR_NOERROR;
    }
    case WODM_GETVOLUME:
        *reinterpret_cast<DWORD*>(p1) = g_deviceVolume;
        return MMSYSERR_NOERROR;
    case WODM_SETVOLUME:
        g_deviceVolume = DWORD(p1);
        return MMSYSERR_NOERROR;
    // Nothing to do for these, since HandBack has returned each buffer by the time its write ends.
    case WODM_PAUSE:
    case WODM_RESTART:
    case WODM_RESET:
    case WODM_BREAKLOOP:
        return MMSYSERR_NOERROR;
    default:
        return MMSYSERR_NOTSUPPORTED;
    }
}
#endif

#if FAKE_IN > 0
PLATFORM_EXPORT DWORD widMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    if (Lifecycle("widMessage", message))
        return MMSYSERR_NOERROR;
    size_t call = Record('i', device, message, user, p1, p2);
    switch (message) {
    case WIDM_GETNUMDEVS:
        return FAKE_IN;
    case WIDM_GETDEVCAPS: {
        auto* caps = reinterpret_cast<WAVEINCAPSW*>(p1);
        FillCaps(caps, "in", device);
        caps->dwFormats = WAVE_FORMAT_1M16 << device;
        caps->wChannels = 1;
        return MMSYSERR_NOERROR;
    }
    case WIDM_OPEN:
        return Open('i', call, device, user, p1, p2, WIM_OPEN);
    case WIDM_CLOSE:
        return Close(user, WIM_CLOSE);
    case WIDM_PREPARE:
    case WIDM_UNPREPARE:
        return Prepare(p1, message == WIDM_PREPARE);
    case WIDM_ADDBUFFER:
        return HandBack(user, p1, WIM_DATA, true);
    case WIDM_START:
    case WIDM_STOP:
    case WIDM_RESET:
    // Answers success but leaves the caller's MMTIME as it was, unlike WODM_GETPOS.
    case WIDM_GETPOS:
        return MMSYSERR_NOERROR;
    default:
        return MMSYSERR_NOTSUPPORTED;
    }
}
#endif

#if FAKE_MIXERS > 0
PLATFORM_EXPORT DWORD mxdMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1,
                                 DWORD_PTR p2) {
    if (Lifecycle("mxdMessage", message))
        return MMSYSERR_NOERROR;
    size_t call = Record('m', device, message, user, p1, p2);
    switch (message) {
    case MXDM_GETNUMDEVS:
        return FAKE_MIXERS;
    case MXDM_GETDEVCAPS: {
        auto* caps = reinterpret_cast<MIXERCAPSW*>(p1);
        FillCaps(caps, "mixer", device);
        caps->cDestinations = 3;
        return MMSYSERR_NOERROR;
    }
    case MXDM_OPEN: {
        const auto* desc = reinterpret_cast<const MIXEROPENDESC*>(p1);
        // Shares the value counter and client list with the wave streams, so mixer values are
        // distinct from theirs. No open message is sent to the client.
        StoreValue(call, user,
                   {desc->dwCallback, DWORD(p2 >> 16) & DCB_TYPEMASK,
                    reinterpret_cast<HWAVE>(desc->hmx), desc->dwInstance});
        return MMSYSERR_NOERROR;
    }
    case MXDM_CLOSE:
        return MMSYSERR_NOERROR;
    default:
        // Custom messages answer with a mix of both parameters, which proves that both arrived:
        // 0xF0 and 0x0F give 0xFF.
        return message >= DRV_USER ? DWORD(p1 ^ p2) : MMSYSERR_NOTSUPPORTED;
    }
}
#endif

// The calls recorded so far: how many, and one of them.
PLATFORM_EXPORT size_t FakeCallCount() {
    std::lock_guard lock(g_lock);
    return g_calls.size();
}

// Returns a copy, since the table may grow afterwards. An index past the end gives a record of
// zeros.
PLATFORM_EXPORT FakeCallRecord FakeCall(size_t index) {
    std::lock_guard lock(g_lock);
    return index < g_calls.size() ? g_calls[index] : FakeCallRecord{};
}
