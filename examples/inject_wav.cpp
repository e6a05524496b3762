// Plays a PCM WAV file into "Virtual Device Record" for the next program that
// records from it, then exits when that program stops recording.
//
//   inject_wav IN.wav
//
// Play needs a running stream, so the file is asked for in OnStreamStart; it
// follows the half second of silence the ring is primed with. The events
// come on this thread through its message loop (SingleThreaded, the default).
#include "sample_host.h"

#include <tolvane/tolvane.h>

#include <cstdio>

namespace {

class Injection : public EventSink {
public:
    Injection(IVirtualDevDest* dest, BSTR file)
        : EventSink(DIID__IIVirtualDevDestEvents), dest_(dest), file_(file) {}

    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        switch (id) {
        case _IIVirtualDevDestEvents::DISPID_OnStreamStart:
            if (FAILED(dest_->Play(file_)))
                std::fprintf(stderr, "inject_wav: the file cannot be played\n");
            break;
        case _IIVirtualDevDestEvents::DISPID_OnPlayEnd:
            std::printf("file played\n");
            break;
        case _IIVirtualDevDestEvents::DISPID_OnStreamEnd:
            PostQuitMessage(0);
            break;
        }
        return S_OK;
    }

private:
    IVirtualDevDest* dest_;
    BSTR file_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: inject_wav IN.wav\n");
        return 2;
    }
    BSTR file = Bstr(argv[1]);
    CoInitialize(nullptr);
    IVirtualDevDest* dest = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_VirtualDevDest, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IVirtualDevDest, reinterpret_cast<void**>(&dest));
    if (FAILED(hr)) {
        std::fprintf(stderr,
                     "inject_wav: no VirtualDevDest (0x%08X); is Tolvane.dll "
                     "registered (regserver Tolvane.dll)?\n",
                     unsigned(hr));
        return 1;
    }
    Injection injection(dest, file);
    injection.Advise(dest);
    dest->put_MicMute(VARIANT_TRUE); // replace the card's input (the default)
    hr = dest->put_Connected(VARIANT_TRUE);
    if (SUCCEEDED(hr)) {
        std::printf("waiting for a program to record from \"Virtual Device Record\"\n");
        std::fflush(stdout);
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        dest->put_Connected(VARIANT_FALSE);
    } else {
        std::fprintf(stderr, "inject_wav: cannot connect (0x%08X)\n", unsigned(hr));
    }
    injection.Unadvise();
    dest->Release();
    CoUninitialize();
    SysFreeString(file);
    return SUCCEEDED(hr) ? 0 : 1;
}
