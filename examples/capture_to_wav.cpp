// Captures what programs play into "Virtual Device Playback" into a WAV file,
// one stream, then exits.
//
//   capture_to_wav OUT.wav                   events on this thread, through its
//                                            message loop (SingleThreaded)
//   capture_to_wav --multi-threaded OUT.wav  events on the object's worker
//                                            thread (MultiThreaded)
//
// The object hands over each chunk in OnStreamData as an address into the
// shared ring, valid only while the handler runs, so the handler writes it
// out at once.
#include "sample_host.h"

#include <tolvane/tolvane.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A PCM WAV file: the header is written again with its sizes at the end.
class WavFile {
public:
    bool Open(const char* path) { return (file_ = std::fopen(path, "wb")) != nullptr; }
    void Start(uint16_t channels, uint32_t rate, uint16_t bits) {
        channels_ = channels, rate_ = rate, bits_ = bits;
        WriteHeader();
    }
    void Append(const void* data, uint32_t size) {
        bytes_ += uint32_t(std::fwrite(data, 1, size, file_));
    }
    bool Close() {
        std::fseek(file_, 0, SEEK_SET);
        WriteHeader();
        return std::fclose(file_) == 0;
    }

private:
    // The 44-byte header of a PCM WAV file (little-endian, as this machine).
    void WriteHeader() {
        auto text = [&](const char* four) { std::fwrite(four, 1, 4, file_); };
        auto u32 = [&](uint32_t value) { std::fwrite(&value, 4, 1, file_); };
        auto u16 = [&](uint16_t value) { std::fwrite(&value, 2, 1, file_); };
        uint16_t align = uint16_t(channels_ * bits_ / 8);
        text("RIFF");
        u32(36 + bytes_);
        text("WAVE");
        text("fmt ");
        u32(16); // the size of what follows: a PCM format
        u16(WAVE_FORMAT_PCM);
        u16(channels_);
        u32(rate_);
        u32(rate_ * align); // bytes per second
        u16(align);
        u16(bits_);
        text("data");
        u32(bytes_);
    }
    std::FILE* file_ = nullptr;
    uint16_t channels_ = 0, bits_ = 0;
    uint32_t rate_ = 0, bytes_ = 0;
};

class Capture : public EventSink {
public:
    Capture(IVirtualDevSource* source, WavFile* file, bool multiThreaded)
        : EventSink(DIID__IVirtualDevSourceEvents), source_(source), file_(file),
          multiThreaded_(multiThreaded), done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          thread_(GetCurrentThreadId()) {}
    ~Capture() { CloseHandle(done_); }

    // Until the stream has ended: a message loop when the events come
    // through this thread's messages, otherwise a plain wait.
    void Run() {
        if (multiThreaded_) {
            WaitForSingleObject(done_, INFINITE);
            return;
        }
        RunMessageLoop();
    }

    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        switch (id) {
        case _IVirtualDevSourceEvents::DISPID_OnStreamStart: {
            // The object's WaveFormat holds the stream's format from now on.
            IWAVEFORMATEX* format = nullptr;
            LONG channels = 0, rate = 0, bits = 0;
            if (SUCCEEDED(source_->get_WaveFormat(&format))) {
                format->get_Channels(&channels);
                format->get_SamplesPerSec(&rate);
                format->get_BitsPerSample(&bits);
                format->Release();
            }
            std::printf("stream: %ld Hz, %ld bits, %ld channels\n", long(rate), long(bits),
                        long(channels));
            file_->Start(uint16_t(channels), uint32_t(rate), uint16_t(bits));
            break;
        }
        case _IVirtualDevSourceEvents::DISPID_OnStreamData: // (cbSize, pDataAddr)
            file_->Append(Address(params->rgvarg[0]), uint32_t(params->rgvarg[1].lVal));
            break;
        case _IVirtualDevSourceEvents::DISPID_OnStreamEnd:
            std::printf("stream ended (%s thread)\n",
                        GetCurrentThreadId() == thread_ ? "this" : "the worker");
            if (multiThreaded_)
                SetEvent(done_);
            else
                PostQuitMessage(0);
            break;
        }
        return S_OK;
    }

private:
    IVirtualDevSource* source_;
    WavFile* file_;
    bool multiThreaded_;
    HANDLE done_;
    DWORD thread_;
};

} // namespace

int main(int argc, char** argv) {
    bool multiThreaded = argc == 3 && std::strcmp(argv[1], "--multi-threaded") == 0;
    CheckUsage(argc, argv, argc == 2 + int(multiThreaded) && argv[argc - 1][0] != '-',
               "usage: capture_to_wav [--multi-threaded] OUT.wav\n"
               "Captures the next stream played into \"Virtual Device Playback\" into a\n"
               "WAV file. Events come through this thread's message loop, or with\n"
               "--multi-threaded on the object's worker thread.\n");
    WavFile file;
    if (!file.Open(argv[argc - 1])) {
        std::fprintf(stderr, "capture_to_wav: cannot create %s\n", argv[argc - 1]);
        return 1;
    }
    CoInitialize(nullptr);
    auto* source = CreateObject<IVirtualDevSource>(CLSID_VirtualDevSource, IID_IVirtualDevSource,
                                                   "capture_to_wav");
    if (!source)
        return 1;
    Capture capture(source, &file, multiThreaded);
    capture.Advise(source);
    source->put_StreamMode(multiThreaded ? MultiThreaded : SingleThreaded);
    HRESULT hr = source->put_Connected(VARIANT_TRUE);
    if (SUCCEEDED(hr)) {
        Waiting("a program to play into \"Virtual Device Playback\"");
        capture.Run();
        source->put_Connected(VARIANT_FALSE);
    } else {
        Report("capture_to_wav", "cannot connect", hr);
    }
    capture.Unadvise();
    source->Release();
    CoUninitialize();
    return SUCCEEDED(hr) && file.Close() ? 0 : 1;
}
