// The refill of the record ring by VirtualDevDest, side by side with a bare
// host that memcpy's the same bytes: each round the benchmark takes 4 KiB
// from a 44.1 kHz stereo ring as the record device does (the driver's own
// function) and waits until the ring is full again. Measured in real time,
// so the worker's wake-up is in every figure, the bare host's included.
//
//   BareHost     a thread on the channel's event that memcpy's 4 KiB in place
//   WriteStream  the object in MultiThreaded mode; the handler calls
//                WriteStream with a 4 KiB byte array
//   Player       the object playing a memory image (no file reads)
//
// Prints each ratio to BareHost; the goals are at most 1.2 (WriteStream) and
// 1.1 (Player).
#include "channels.h"

#include <benchmark/benchmark.h>
#include <support/com_events.h>
#include <support/fresh_root.h>
#include <support/rounds.h>
#include <support/wave_images.h>
#include <tolvane/tolvane.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace morlenk;

namespace {

constexpr uint32_t kBytes = 4096;
constexpr int kRounds = 2000;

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

// Rounds of take-and-wait on an open stream.
void Rounds(benchmark::State& state, InChannel& channel, EventLink& link) {
    std::vector<uint8_t> buffer(kBytes);
    for (auto _ : state) {
        uint32_t count = kBytes;
        TakeRecordedData(channel, link, buffer.data(), count);
        while (!RingIsFull(channel))
            std::this_thread::yield();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BareHost(benchmark::State& state) {
    InChannel& channel = *Channel();
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, kInEventName);
    Store(channel.header.generation, 42);
    std::vector<uint8_t> source(kBytes, 0x11);
    std::atomic<bool> stop{false};
    // A platform thread at the worker's priority, as the object's worker is.
    auto refill = [&] {
        while (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0 && !stop) {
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
    Rounds(state, channel, link);
    stop = true;
    SetEvent(event);
    WaitForSingleObject(host, INFINITE);
    CloseHandle(host);
    Store(channel.header.generation, 0);
    CloseHandle(link.event);
    CloseHandle(event);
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
    std::string data(size_t(kRounds + 200) * kBytes, '\x22');
    return Riff(Fmt(Pcm(2, 44100, 16)) + Chunk("data", data));
}

void ObjectRounds(benchmark::State& state, bool play) {
    Writer writer;
    DWORD cookie = 0;
    IVirtualDevDest* dest = test_support::CreateAdvised<IVirtualDevDest>(
        CLSID_VirtualDevDest, IID_IVirtualDevDest, DIID__IIVirtualDevDestEvents, &writer, &cookie);
    if (!dest) {
        state.SkipWithError("no VirtualDevDest");
        return;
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
    Rounds(state, channel, link);
    dest->put_Connected(VARIANT_FALSE);
    test_support::Unadvise(dest, DIID__IIVirtualDevDestEvents, cookie);
    dest->Release();
    CloseHandle(link.event);
}

void WriteStream(benchmark::State& state) {
    ObjectRounds(state, false);
}
void Player(benchmark::State& state) {
    ObjectRounds(state, true);
}

void Repeated(benchmark::internal::Benchmark* benchmark) {
    benchmark->Repetitions(7)->ReportAggregatesOnly(true)->Iterations(kRounds)->UseRealTime();
}
BENCHMARK(BareHost)->Apply(Repeated);
BENCHMARK(WriteStream)->Apply(Repeated);
BENCHMARK(Player)->Apply(Repeated);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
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
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double bare = reporter.times["BareHost"];
    // Google Benchmark's repetitions are not interleaved: the ratio is one of
    // medians, not a median of rounds.
    bench::RatioReport report("bench_injection_refill: the object's time / the bare host's memcpy");
    const std::pair<const char*, double> goals[] = {{"WriteStream", 1.2}, {"Player", 1.1}};
    for (auto [name, goal] : goals)
        if (bare > 0 && reporter.times.count(name))
            report.Add(name, {reporter.times[name] / bare}, goal);
    report.Print();
    CoUninitialize();
    return 0;
}
