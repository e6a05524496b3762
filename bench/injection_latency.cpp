// End-to-end latency of injected audio: from a host's WriteStream into a data
// request of VirtualDevDest to the recording program's taking the WIM_DATA
// buffer that carries those bytes. The host (this process, the object made
// through COM) writes a marker with its send time at the start of every
// region it is asked for; the recorder (this program again, started with
// --record, a plain wave-in program on "Virtual Device Record") finds the
// markers in each buffer it takes and writes the differences to a file. The
// card is simulated in real time, so the figures are what a listener gets:
// by default the ring holds half a second, and a byte written now is heard
// after the ring's other bytes; with a lead of one 20 ms buffer
// (IInjectionLead) it is heard a buffer later. Both stream modes, with and
// without the lead, and the same through vcapture's standard input (a writer
// here as a live source, 10 ms every 10 ms), so the host program's own
// read-ahead counts: without --latency a byte also waits for the next
// request, up to a buffer; with it vcapture offers each read as it arrives
// (IInjectionLead's Offer), so the object asks for it at once and it is
// heard with the next buffer. Interleaved rounds. Goals: without the lead,
// p50 and p99 the ring's half second and no more than the wake-ups (1.01);
// with it, p99 within two of the recorder's 20 ms buffers (2.0).
#include "support/card_choice.h"
#include "support/fresh_root.h"
#include "support/rounds.h"
#include "support/tools.h"
#include "support/wave_images.h"

#include <morlenk/device_names.h>
#include <platform/win32.h>
#include <tools/devices.h>
#include <vcapture/injection_host.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kMagic = 0x4B52414D4A4E4921ull; // "!INJMARK"
constexpr double kSeconds = 3;                     // recorded per round and mode
constexpr DWORD kBufferBytes = 3528;               // 20 ms of 44.1 kHz 16-bit stereo
constexpr int kBuffers = 8;
const WAVEFORMATEX kFormat = wave_images::Pcm(2, 44100, 16);
constexpr double kRingMs = 500; // half a second of the stream
// A byte spends exactly the ring's half second in the ring (the card's clock);
// the rest is the recording program's wake-up less the host's. Anything
// queued beside the ring would add at least a whole 20 ms buffer, so the goal
// allows the ring and 5 ms of wake-ups.
constexpr double kGoal = 1.01;
// With the lead a byte waits at most the lead and the buffer it lands in.
constexpr long kLeadMs = 20;
constexpr double kLeadGoal = 2.0;

const char* const kUsage =
    "usage: bench_injection_latency [--rounds N] [--verbose]\n"
    "End-to-end latency of injected audio, from a host's WriteStream to the recording\n"
    "program's WIM_DATA carrying those bytes, in both stream modes, with the whole\n"
    "ring and with a 20 ms lead (N rounds of 3 s each, default 5). Goals: with the\n"
    "ring, p50 and p99 its half second, no more than 5 ms of wake-ups above it\n"
    "(1.01); with the lead, p99 within two 20 ms buffers (2.0).\n";

int64_t Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The recorder: records kSeconds from "Virtual Device Record" and writes one
// latency in nanoseconds a line for every marker after the ring's primed
// first half second (that one was written before the stream's first buffer,
// not in the steady state).
int Record(const std::string& output) {
    UINT device = 0;
    std::string error;
    if (!tools::ChooseDevice(tools::Direction::In, morlenk::kRecordDeviceName, &device, &error)) {
        fprintf(stderr, "recorder: %s\n", error.c_str());
        return 1;
    }
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HWAVEIN wave = nullptr;
    if (waveInOpen(&wave, device, &kFormat, DWORD_PTR(done), 0, CALLBACK_EVENT) != 0) {
        fprintf(stderr, "recorder: cannot open \"Virtual Device Record\"\n");
        return 1;
    }
    std::vector<std::vector<char>> data(kBuffers, std::vector<char>(kBufferBytes));
    std::vector<WAVEHDR> headers(kBuffers);
    for (int i = 0; i < kBuffers; ++i) {
        headers[i].lpData = data[i].data();
        headers[i].dwBufferLength = kBufferBytes;
        waveInPrepareHeader(wave, &headers[i], sizeof(WAVEHDR));
        waveInAddBuffer(wave, &headers[i], sizeof(WAVEHDR));
    }
    waveInStart(wave);
    const uint64_t wanted = uint64_t(kSeconds * kFormat.nAvgBytesPerSec);
    const uint64_t ring = kFormat.nAvgBytesPerSec / 2;
    uint64_t taken = 0;
    std::vector<int64_t> latencies;
    for (int next = 0; taken < wanted;) {
        WAVEHDR& header = headers[next];
        if (!(header.dwFlags & WHDR_DONE)) {
            WaitForSingleObject(done, 1000);
            continue;
        }
        int64_t now = Now();
        for (DWORD at = 0; at + 16 <= header.dwBytesRecorded; at += 4) {
            uint64_t magic;
            memcpy(&magic, header.lpData + at, sizeof magic);
            if (magic != kMagic || taken + at < ring)
                continue;
            int64_t sent;
            memcpy(&sent, header.lpData + at + 8, sizeof sent);
            latencies.push_back(now - sent);
        }
        taken += header.dwBytesRecorded;
        header.dwFlags &= ~DWORD(WHDR_DONE);
        waveInAddBuffer(wave, &header, sizeof(WAVEHDR));
        next = (next + 1) % kBuffers;
    }
    waveInReset(wave);
    for (WAVEHDR& header : headers)
        waveInUnprepareHeader(wave, &header, sizeof(WAVEHDR));
    waveInClose(wave);
    CloseHandle(done);
    std::ofstream out(output);
    for (int64_t latency : latencies)
        out << latency << '\n';
    return out ? 0 : 1;
}

// A simulated card in real time that records silence, chosen behind "Virtual
// Device Record", and the server registered (which lists the driver).
void SetUpVirtualRecord(const bench::FreshRoot& root) {
    std::string listing = bench::Run(root, "cardtool",
                                     {"add", "--name", "Microphone", "--play", "--record",
                                      "--speed", "1", "--source", "silence"});
    std::string capture;
    std::istringstream lines(listing);
    for (std::string word, rest; lines >> word && std::getline(lines, rest);)
        if (word == "capture")
            capture = rest.substr(rest.find_first_not_of(' '));
    if (capture.empty())
        bench::Die("cardtool printed no capture endpoint:\n" + listing);
    bench::Run(root, "regserver", {"Tolvane.dll"});
    for (const auto& args : test_support::ChoiceCommands(false, capture, "Microphone"))
        bench::Run(root, "regtool", args);
    std::ofstream(root.File("platform.conf"), std::ios::app) << "ui.backend = headless\n";
}

// One stream of the recorder (this program with --record), this thread
// running the window messages meanwhile (a SingleThreaded object's); the
// latencies in milliseconds.
std::vector<double> RecordMarkers(const bench::FreshRoot& root) {
    std::string output = root.File("latencies.txt");
    std::string error;
    pid_t recorder =
        bench::StartProgram(bench::SelfPath(), {"--record", output}, "/dev/null", &error);
    if (recorder < 0)
        bench::Die(error);
    int status = 0;
    while (waitpid(recorder, &status, WNOHANG) == 0) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(1);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        bench::Die("the recorder failed");
    std::vector<double> latencies;
    std::istringstream lines(bench::ReadText(output));
    for (int64_t nanoseconds; lines >> nanoseconds;)
        latencies.push_back(double(nanoseconds) / 1e6);
    if (latencies.empty())
        bench::Die("the recorder found none of the host's markers");
    return latencies;
}

// One stream recorded while the host marks every region; the latencies in
// milliseconds.
std::vector<double> MeasureStream(const bench::FreshRoot& root, InjectionHost& host,
                                  STREAM_MODE mode, long leadMs) {
    host.request = [&host](uint8_t*, uint32_t size) {
        if (size < 16)
            return; // a wrapped region's short tail
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 16);
        void* bytes = nullptr;
        SafeArrayAccessData(array, &bytes);
        int64_t now = Now();
        memcpy(bytes, &kMagic, 8);
        memcpy(static_cast<char*>(bytes) + 8, &now, 8);
        SafeArrayUnaccessData(array);
        VARIANT data{};
        data.vt = VT_ARRAY | VT_UI1;
        data.parray = array;
        LONG written = 0;
        host.WriteStream(data, &written);
        VariantClear(&data);
    };
    if (!host.Connect(mode, false, leadMs))
        bench::Die(host.error());
    std::vector<double> latencies = RecordMarkers(root);
    host.Disconnect();
    return latencies;
}

// The same through vcapture --inject - (with --latency when leadMs is not
// 0): a writer here stands for a live source, writing 10 ms of audio every
// 10 ms to vcapture's standard input, each piece led by a marker with its
// write time, from the moment vcapture says the stream opened (a source that
// ran before that would queue up in front of the feed). vcapture's own
// read-ahead counts.
std::vector<double> MeasureVcapture(const bench::FreshRoot& root, long leadMs) {
    std::string ready = root.File("vcapture.ready");
    unlink(ready.c_str());
    std::vector<std::string> args{"--inject",   "-", "--rate",    "44100", "--bits",  "16",
                                  "--channels", "2", "--streams", "1",     "--ready", ready};
    if (leadMs > 0)
        args.insert(args.end(), {"--latency", std::to_string(leadMs)});
    int input = -1, errors = -1;
    pid_t vcapture = bench::StartPiped("vcapture", args, &input, &errors);
    std::atomic<bool> opened{false}, done{false};
    std::thread reader([&] {
        std::string text;
        char chunk[512];
        for (ssize_t got; (got = read(errors, chunk, sizeof chunk)) > 0;) {
            text.append(chunk, size_t(got));
            if (text.find("opened") != std::string::npos)
                opened = true;
        }
    });
    std::thread writer([&] {
        std::vector<char> piece(kFormat.nAvgBytesPerSec / 100, 0);
        while (!opened && !done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        timespec at;
        clock_gettime(CLOCK_MONOTONIC, &at);
        while (!done) {
            int64_t now = Now();
            memcpy(piece.data(), &kMagic, 8);
            memcpy(piece.data() + 8, &now, 8);
            if (write(input, piece.data(), piece.size()) != ssize_t(piece.size()))
                break;
            at.tv_nsec += 10000000;
            if (at.tv_nsec >= 1000000000) {
                at.tv_nsec -= 1000000000;
                ++at.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        }
    });
    for (int waited = 0; access(ready.c_str(), F_OK) != 0; ++waited) {
        if (waited > 10000)
            bench::Die("vcapture never connected");
        Sleep(1);
    }
    std::vector<double> latencies = RecordMarkers(root);
    done = true;
    writer.join();
    close(input);
    bench::Finish(vcapture, "vcapture");
    reader.join();
    close(errors);
    return latencies;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--record") == 0)
        return Record(argv[2]);
    // A vcapture that ends early fails its side with a message (the writer's
    // write fails, then the recorder's markers or vcapture's exit say why)
    // instead of ending this program without a word.
    signal(SIGPIPE, SIG_IGN);
    bench::Options options{5};
    int parsed = bench::ParseOptions(argc, argv, kUsage, &options);
    if (parsed >= 0)
        return parsed;
    bench::FreshRoot root; // before any platform call or child
    bench::RequirePrograms({"cardtool", "regserver", "regtool", "vcapture"});
    SetUpVirtualRecord(root);
    if (FAILED(CoInitialize(nullptr)))
        bench::Die("COM cannot be started");
    struct Side {
        STREAM_MODE mode;
        long leadMs;
        const char* name;
        double per; // what a ratio divides by, ms
        double goal;
        bool vcapture = false;
    };
    const double bufferMs = double(kBufferBytes) * 1000 / kFormat.nAvgBytesPerSec;
    const Side sides[] = {
        {MultiThreaded, 0, "MultiThreaded", kRingMs, kGoal},
        {SingleThreaded, 0, "SingleThreaded", kRingMs, kGoal},
        {MultiThreaded, kLeadMs, "Multi, lead 20", bufferMs, kLeadGoal},
        {SingleThreaded, kLeadMs, "Single, lead 20", bufferMs, kLeadGoal},
        // The whole ring and a second of read-ahead: reported, no goal.
        {SingleThreaded, 0, "vcapture -", kRingMs, 0, true},
        {SingleThreaded, kLeadMs, "vcapture - --latency 20", bufferMs, kLeadGoal, true},
    };
    constexpr int kSides = 6;
    std::vector<double> all[kSides];
    std::vector<double> p50Ratios[kSides], p99Ratios[kSides], maxRatios[kSides];
    {
        InjectionHost host;
        if (!host.Create())
            bench::Die(host.error());
        bench::Interleave(options.rounds, kSides, [&](int round, int side) {
            std::vector<double> stream =
                sides[side].vcapture
                    ? MeasureVcapture(root, sides[side].leadMs)
                    : MeasureStream(root, host, sides[side].mode, sides[side].leadMs);
            if (options.verbose)
                printf("round %d %s: %zu markers, p50 %.1f ms, max %.1f ms\n", round,
                       sides[side].name, stream.size(), bench::Percentile(stream, 0.5),
                       bench::Percentile(stream, 1));
            p50Ratios[side].push_back(bench::Percentile(stream, 0.5) / sides[side].per);
            p99Ratios[side].push_back(bench::Percentile(stream, 0.99) / sides[side].per);
            maxRatios[side].push_back(bench::Percentile(stream, 1) / sides[side].per);
            all[side].insert(all[side].end(), stream.begin(), stream.end());
            return 0.0;
        });
        host.Finish();
    }
    CoUninitialize();

    printf("WriteStream to WIM_DATA, 44.1 kHz 16-bit stereo, %d ms buffers, ring %.0f ms, "
           "milliseconds:\n",
           int(bufferMs), kRingMs);
    bench::RatioReport report("injected audio's latency / the ring's half second (lead: / the "
                              "20 ms buffer)");
    for (int side = 0; side < kSides; ++side) {
        const std::vector<double>& values = all[side];
        printf("  %-16s  %5zu markers  p50 %6.1f  p90 %6.1f  p99 %6.1f  max %6.1f\n",
               sides[side].name, values.size(), bench::Percentile(values, 0.5),
               bench::Percentile(values, 0.9), bench::Percentile(values, 0.99),
               bench::Percentile(values, 1));
        bool lead = sides[side].leadMs > 0;
        report.Add(std::string(sides[side].name) + ", p50", p50Ratios[side],
                   lead ? 0 : sides[side].goal);
        report.Add(std::string(sides[side].name) + ", p99", p99Ratios[side], sides[side].goal);
        report.Add(std::string(sides[side].name) + ", max", maxRatios[side]);
    }
    report.Print();
    return 0;
}
