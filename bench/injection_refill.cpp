// The refill of the record ring by VirtualDevDest, side by side with a bare
// host that memcpy's the same bytes: each step the benchmark takes 4 KiB
// from a 44.1 kHz stereo ring as the record device does (the driver's own
// function) and waits, asleep, until the ring is full again. What is timed
// is the process's CPU time per step (the take, the host's wake-up and its
// refill), not the wall clock: the wall clock is mostly the wake-up's
// scheduling delay, which varies more than the refill costs. Steps are 2 ms
// apart, as a recorder's buffers are at least that, so neither the object's
// worker nor the bare host (which waits by the same adaptive watch) polls
// its event: a step's CPU is the take, one wake-up and the refill. The three sides run in
// interleaved rounds (bench/support).
//
//   BareHost     a thread on the channel's event that memcpy's 4 KiB in place
//   WriteStream  the object in MultiThreaded mode; the handler calls
//                WriteStream with a 4 KiB byte array
//   Player       the object playing a memory image (no file reads)
//
// Prints each ratio to BareHost; the goals are at most 1.2 (WriteStream) and
// 1.1 (Player).
#include "streaming/adaptive_watch.h"

#include <morlenk/channels.h>
#include <support/com_events.h>
#include <support/fresh_root.h>
#include <support/rounds.h>
#include <support/wave_images.h>
#include <tolvane/tolvane.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace morlenk;

namespace {

constexpr uint32_t kBytes = 4096;
constexpr int kSteps = 1000; // per round and side

InChannel* Channel() {
    using Share = void (*)(OutChannel**, InChannel**);
    auto share =
        reinterpret_cast<Share>(GetProcAddress(LoadLibraryA("Morlenk.DLL"), "GetSharePointer"));
    InChannel* channel = nullptr;
    share(nullptr, &channel);
    return channel;
}

WAVEFORMATEX Stereo16() {
    return wave_images::Pcm(2, 44100, 16);
}

bool RingIsFull(const InChannel& channel) {
    uint32_t ring = uint32_t(Load(channel.ringSize));
    return Load(channel.header.writePos) % ring == uint32_t(Load(channel.header.readPos)) % ring &&
           uint32_t(Load(channel.header.unreadBytes)) == ring;
}

double ProcessCpuNs() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// Steps of take-and-wait on an open stream; the process's CPU nanoseconds
// per step. The wait sleeps, so this thread's polling adds little.
double Steps(InChannel& channel, EventLink& link) {
    std::vector<uint8_t> buffer(kBytes);
    double start = ProcessCpuNs();
    for (int step = 0; step < kSteps; ++step) {
        uint32_t count = kBytes;
        TakeRecordedData(channel, link, buffer.data(), count);
        while (!RingIsFull(channel))
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return (ProcessCpuNs() - start) / kSteps;
}

double BareHost() {
    InChannel& channel = *Channel();
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, kInEventName);
    Store(channel.header.generation, 42);
    std::vector<uint8_t> source(kBytes, 0x11);
    std::atomic<bool> stop{false};
    // A platform thread at the worker's priority, as the object's worker is.
    auto refill = [&] {
        tolvane::streaming::AdaptiveWatch watch;
        while (watch.Await(event, INFINITE) == WAIT_OBJECT_0 && !stop) {
            uint32_t ring = uint32_t(Load(channel.ringSize));
            if (Load(channel.header.lastMessage) == int32_t(WIM_OPEN)) {
                memset(channel.ring, 0, ring);
                Store(channel.header.writePos, ring);
                Store(channel.header.unreadBytes, int32_t(ring));
                continue;
            }
            uint32_t d = Load(channel.header.writePos) % ring;
            uint32_t c = uint32_t(Load(channel.header.readPos)) % ring;
            uint32_t first = d < c ? c - d : ring - d;
            memcpy(channel.ring + d, source.data(), std::min<uint32_t>(first, kBytes));
            if (d >= c)
                memcpy(channel.ring, source.data(), c);
            uint32_t total = d < c ? c - d : ring - d + c;
            std::atomic_ref<int32_t>(channel.header.unreadBytes).fetch_add(int32_t(total));
            Store(channel.header.writePos, c);
        }
    };
    using Refill = decltype(refill);
    HANDLE host = CreateThread(
        nullptr, 0,
        [](LPVOID self) -> DWORD {
            (*static_cast<Refill*>(self))();
            return 0;
        },
        &refill, 0, nullptr);
    SetThreadPriority(host, THREAD_PRIORITY_ABOVE_NORMAL);
    EventLink link{kInEventName};
    WAVEFORMATEX format = Stereo16();
    OpenInStream(channel, link, format);
    while (!RingIsFull(channel))
        std::this_thread::yield();
    double perStep = Steps(channel, link);
    stop = true;
    SetEvent(event);
    WaitForSingleObject(host, INFINITE);
    CloseHandle(host);
    Store(channel.header.generation, 0);
    CloseHandle(link.event);
    CloseHandle(event);
    return perStep;
}

// A sink that answers data requests with WriteStream of a ready byte array.
class Writer final : public test_support::EventSink {
public:
    Writer() : EventSink(&DIID__IIVirtualDevDestEvents) {
        data_.vt = VT_ARRAY | VT_UI1;
        data_.parray = SafeArrayCreateVector(VT_UI1, 0, kBytes);
    }
    ~Writer() override { VariantClear(&data_); }
    void Attach(IVirtualDevDest* dest) { dest_ = dest; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        if (id == 4) {
            LONG written = 0;
            dest_->WriteStream(data_, &written);
        }
        return S_OK;
    }

private:
    IVirtualDevDest* dest_ = nullptr;
    VARIANT data_{};
};

std::string PlayImage() {
    using namespace wave_images;
    std::string data(size_t(kSteps + 200) * kBytes, '\x22');
    return Riff(Fmt(Pcm(2, 44100, 16)) + Chunk("data", data));
}

double ObjectSteps(bool play) {
    Writer writer;
    DWORD cookie = 0;
    IVirtualDevDest* dest = test_support::CreateAdvised<IVirtualDevDest>(
        CLSID_VirtualDevDest, IID_IVirtualDevDest, DIID__IIVirtualDevDestEvents, &writer, &cookie);
    if (!dest) {
        fprintf(stderr, "bench_injection_refill: no VirtualDevDest\n");
        exit(1);
    }
    writer.Attach(dest);
    dest->put_StreamMode(MultiThreaded);
    dest->put_Connected(VARIANT_TRUE);
    InChannel& channel = *Channel();
    EventLink link{kInEventName};
    WAVEFORMATEX format = Stereo16();
    OpenInStream(channel, link, format);
    VARIANT_BOOL streaming = 0;
    while (dest->get_IsStreaming(&streaming), streaming == 0 || !RingIsFull(channel))
        std::this_thread::yield();
    std::string image = play ? PlayImage() : "";
    if (play)
        dest->PlayFromMemory(reinterpret_cast<LONG_PTR>(image.data()), INT(image.size()));
    double perStep = Steps(channel, link);
    CloseInStream(channel, link);
    dest->put_Connected(VARIANT_FALSE);
    test_support::Unadvise(dest, DIID__IIVirtualDevDestEvents, cookie);
    dest->Release();
    CloseHandle(link.event);
    return perStep;
}

} // namespace

const char* const kUsage =
    "usage: bench_injection_refill [--rounds N]\n"
    "VirtualDevDest's refill of the record ring (WriteStream, a played memory image)\n"
    "against a bare host's memcpy: the process's CPU per 4 KiB refill, N interleaved\n"
    "rounds (default 7). Goals: at most 1.2 (WriteStream) and 1.1 (Player).\n";

int main(int argc, char** argv) {
    bench::Options options{7};
    if (int code = bench::ParseOptions(argc, argv, kUsage, &options); code >= 0)
        return code;
    bench::FreshRoot root; // before any platform call
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    HMODULE server = LoadLibraryA("Tolvane.dll");
    auto registerServer =
        server ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"))
               : nullptr;
    if (!registerServer || FAILED(registerServer())) {
        fprintf(stderr, "cannot register Tolvane.dll\n");
        return 1;
    }
    const char* const names[] = {"BareHost", "WriteStream", "Player"};
    std::vector<std::vector<double>> cpu = bench::Interleave(options.rounds, 3, [](int, int side) {
        return side == 0 ? BareHost() : ObjectSteps(side == 2);
    });
    printf("process CPU per refill of 4 KiB (the take, the wake-up and the refill), median of %d "
           "rounds of %d:\n",
           options.rounds, kSteps);
    for (int side = 0; side < 3; ++side)
        printf("  %-12s %8.1f ns\n", names[side], bench::Median(cpu[side]));
    bench::RatioReport report("bench_injection_refill: the object's CPU / the bare host's");
    report.Add("WriteStream", bench::Ratios(cpu[1], cpu[0]), 1.2);
    report.Add("Player", bench::Ratios(cpu[2], cpu[0]), 1.1);
    report.Print();
    CoUninitialize();
    return 0;
}
