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
#include <benchmark/benchmark.h>
#include <morlenk/channels.h>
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

std::string RootForBenchmark() {
    char pattern[] = "/tmp/platform-bench-XXXXXX";
    if (!mkdtemp(pattern))
        abort();
    setenv("PLATFORM_ROOT", pattern, 1);
    return pattern;
}

InChannel* Channel() {
    using Share = void (*)(OutChannel**, InChannel**);
    auto share =
        reinterpret_cast<Share>(GetProcAddress(LoadLibraryA("Morlenk.DLL"), "GetSharePointer"));
    InChannel* channel = nullptr;
    share(nullptr, &channel);
    return channel;
}

WAVEFORMATEX Stereo16() {
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    return format;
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
class Writer final : public IDispatch {
public:
    explicit Writer(IVirtualDevDest* dest) : dest_(dest) {
        data_.vt = VT_ARRAY | VT_UI1;
        data_.parray = SafeArrayCreateVector(VT_UI1, 0, kBytes);
    }
    ~Writer() { VariantClear(&data_); }
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        *ppv = static_cast<IDispatch*>(this);
        return IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
                       IsEqualIID(iid, DIID__IIVirtualDevDestEvents)
                   ? S_OK
                   : (*ppv = nullptr, E_NOINTERFACE);
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        if (id == 4) {
            LONG written = 0;
            dest_->WriteStream(data_, &written);
        }
        return S_OK;
    }

private:
    IVirtualDevDest* dest_;
    VARIANT data_{};
};

std::string PlayImage() {
    std::string data(size_t(kRounds + 200) * kBytes, '\x22');
    auto word = [](uint32_t value, int bytes) {
        std::string text;
        for (int i = 0; i < bytes; ++i)
            text += char(value >> (8 * i));
        return text;
    };
    return "RIFF" + word(uint32_t(36 + data.size()), 4) + "WAVEfmt " + word(16, 4) + word(1, 2) +
           word(2, 2) + word(44100, 4) + word(176400, 4) + word(4, 2) + word(16, 2) + "data" +
           word(uint32_t(data.size()), 4) + data;
}

void ObjectRounds(benchmark::State& state, bool play) {
    IVirtualDevDest* dest = nullptr;
    if (FAILED(CoCreateInstance(CLSID_VirtualDevDest, nullptr, CLSCTX_ALL, IID_IVirtualDevDest,
                                reinterpret_cast<void**>(&dest)))) {
        state.SkipWithError("no VirtualDevDest");
        return;
    }
    Writer writer(dest);
    IConnectionPointContainer* container = nullptr;
    dest->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    IConnectionPoint* point = nullptr;
    container->FindConnectionPoint(DIID__IIVirtualDevDestEvents, &point);
    container->Release();
    DWORD cookie = 0;
    point->Advise(&writer, &cookie);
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
    point->Unadvise(cookie);
    point->Release();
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
    std::string root = RootForBenchmark();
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
    const std::pair<const char*, const char*> goals[] = {{"WriteStream", "1.20"},
                                                         {"Player", "1.10"}};
    for (auto [name, goal] : goals)
        if (bare > 0 && reporter.times.count(name))
            printf("%-12s %6.2f x the bare host's memcpy  (goal: at most %s)\n", name,
                   reporter.times[name] / bare, goal);
    CoUninitialize();
    std::string command = "rm -rf '" + root + "'";
    return system(command.c_str()) == 0 ? 0 : 1;
}
