// A host built on VirtualDevDest, for the scenario tests: a process of its
// own that connects to "Virtual Device Record" and supplies it.
//
//   injection_host [--mix] [--counter | --play FILE | --memory FILE]
//                  [--lead MS] [--stall MS]
//                  [--ready PATH] [--streams N] [--timeout-ms MS]
//
// --lead asks the object (IInjectionLead) to keep the ring MS ahead of the
// recording program; --stall holds the first data request after the
// stream's first half second for MS before answering it, a host that falls
// behind.
// --counter answers every data request through WriteStream with a byte
// array of the stream's counting bytes (byte i of the stream is i & 0xFF);
// --play and --memory play the file (from a MemoryFile) at the stream's
// start. Events go to standard output, one a line; reports to standard
// error. Exit 0 after N streams ended (default 1), 1 on a failure, 3 when
// the time-out passed without an event.
#include <platform/win32.h>
#include <support/com_events.h>
#include <tolvane/injection_lead.h>
#include <tolvane/tolvane.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
    bool mix = false;
    bool counter = false;
    std::string play, memory, ready;
    int streams = 1;
    DWORD timeoutMs = 30000;
    long leadMs = 0;
    DWORD stallMs = 0;
};

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string ErrorText() {
    test_support::ErrorInfoText info = test_support::TakeErrorInfo();
    return info.present ? info.description : "(no error information)";
}

// Lives on main's stack; the object is made first, so that the requests can
// be answered through it.
class Host final : public test_support::EventSink {
public:
    explicit Host(const Options& options)
        : EventSink(&DIID__IIVirtualDevDestEvents), options_(options) {}
    void Attach(IVirtualDevDest* dest) { dest_ = dest; }

    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        lastEvent = GetTickCount();
        switch (id) {
        case 1:
            std::fprintf(stderr, "debug %d %s\n", int(params->rgvarg[0].lVal),
                         test_support::Text(params->rgvarg[1].bstrVal).c_str());
            break;
        case 2:
            std::printf("stream started\n");
            StartPlaying();
            break;
        case 3:
            std::printf("stream ended\n");
            ++ended;
            break;
        case 4:
            if (options_.counter)
                WriteCounter(params->rgvarg[1].lVal);
            break;
        case 5:
            std::printf("play ended\n");
            break;
        default:
            break;
        }
        std::fflush(stdout);
        return S_OK;
    }

    // After the object: the worker reads the image until it is released.
    void ReleaseFile() {
        if (file_)
            file_->Release();
        file_ = nullptr;
    }

    int ended = 0;
    bool failed = false;
    DWORD lastEvent = GetTickCount();

private:
    void WriteCounter(LONG size) {
        if (options_.stallMs > 0 && !stalled_ && counter_ >= 4000) {
            stalled_ = true;
            Sleep(options_.stallMs);
        }
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(size));
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        auto* bytes = static_cast<uint8_t*>(data);
        for (LONG i = 0; i < size; ++i)
            bytes[i] = uint8_t(counter_++);
        SafeArrayUnaccessData(array);
        VARIANT value{};
        value.vt = VT_ARRAY | VT_UI1;
        value.parray = array;
        LONG written = 0;
        if (dest_->WriteStream(value, &written) != S_OK || written != size) {
            std::fprintf(stderr, "WriteStream wrote %d of %d\n", int(written), int(size));
            failed = true;
        }
        VariantClear(&value);
    }

    void StartPlaying() {
        HRESULT hr = S_OK;
        if (!options_.play.empty()) {
            std::u16string name = Wide(options_.play);
            BSTR text = SysAllocString(name.c_str());
            hr = dest_->Play(text);
            SysFreeString(text);
        } else if (!options_.memory.empty()) {
            hr = CoCreateInstance(CLSID_MemoryFile, nullptr, CLSCTX_ALL, IID_IMemoryFile,
                                  reinterpret_cast<void**>(&file_));
            std::u16string name = Wide(options_.memory);
            BSTR text = SysAllocString(name.c_str());
            if (SUCCEEDED(hr))
                hr = file_->Load(text);
            SysFreeString(text);
            LONG_PTR address = 0;
            LONG size = 0;
            if (SUCCEEDED(hr)) {
                file_->get_MemoryAddress(&address);
                file_->get_MemorySize(&size);
                hr = dest_->PlayFromMemory(address, INT(size));
            }
        } else {
            return;
        }
        if (FAILED(hr)) {
            std::fprintf(stderr, "play: 0x%08X %s\n", unsigned(hr), ErrorText().c_str());
            failed = true;
        }
    }

    const Options& options_;
    IVirtualDevDest* dest_ = nullptr;
    IMemoryFile* file_ = nullptr;
    uint64_t counter_ = 0;
    bool stalled_ = false;
};

int Usage(const char* problem) {
    std::fprintf(stderr,
                 "%s\nusage: injection_host [--mix] [--counter | --play FILE | --memory FILE] "
                 "[--lead MS] [--stall MS] [--ready PATH] [--streams N] [--timeout-ms MS]\n",
                 problem);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--mix")
            options.mix = true;
        else if (arg == "--counter")
            options.counter = true;
        else if (arg == "--play" && hasValue)
            options.play = argv[++i];
        else if (arg == "--memory" && hasValue)
            options.memory = argv[++i];
        else if (arg == "--ready" && hasValue)
            options.ready = argv[++i];
        else if (arg == "--streams" && hasValue)
            options.streams = std::atoi(argv[++i]);
        else if (arg == "--lead" && hasValue)
            options.leadMs = std::atol(argv[++i]);
        else if (arg == "--stall" && hasValue)
            options.stallMs = DWORD(std::atol(argv[++i]));
        else if (arg == "--timeout-ms" && hasValue)
            options.timeoutMs = DWORD(std::atol(argv[++i]));
        else if (arg == "--help") {
            Usage("A host on VirtualDevDest for the scenario tests.");
            return 0;
        } else
            return Usage(("unknown argument " + arg).c_str());
    }
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    Host host(options);
    DWORD cookie = 0;
    HRESULT hr = S_OK;
    IVirtualDevDest* dest = test_support::CreateAdvised<IVirtualDevDest>(
        CLSID_VirtualDevDest, IID_IVirtualDevDest, DIID__IIVirtualDevDestEvents, &host, &cookie,
        &hr);
    if (!dest) {
        std::fprintf(stderr, "CoCreateInstance: 0x%08X\n", unsigned(hr));
        return 1;
    }
    host.Attach(dest);
    dest->put_MicMute(options.mix ? VARIANT_FALSE : VARIANT_TRUE);
    if (options.leadMs > 0) {
        IInjectionLead* lead = nullptr;
        hr = dest->QueryInterface(IID_IInjectionLead, reinterpret_cast<void**>(&lead));
        if (SUCCEEDED(hr)) {
            hr = lead->put_Lead(LONG(options.leadMs));
            lead->Release();
        }
        if (FAILED(hr)) {
            std::fprintf(stderr, "lead: 0x%08X\n", unsigned(hr));
            return 1;
        }
    }
    hr = dest->put_Connected(VARIANT_TRUE);
    if (FAILED(hr)) {
        std::printf("not connected: %s\n", ErrorText().c_str());
        return 1;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    if (!options.ready.empty())
        std::fclose(std::fopen(options.ready.c_str(), "w"));
    int result = 0;
    while (host.ended < options.streams) {
        test_support::DispatchPosted();
        if (GetTickCount() - host.lastEvent > options.timeoutMs) {
            result = 3;
            break;
        }
        Sleep(1);
    }
    dest->put_Connected(VARIANT_FALSE);
    test_support::Unadvise(dest, DIID__IIVirtualDevDestEvents, cookie);
    dest->Release();
    host.ReleaseFile();
    CoUninitialize();
    return host.failed ? 1 : result;
}
