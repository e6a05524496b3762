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
    CheckUsage(argc, argv, argc == 2 && argv[1][0] != '-',
               "usage: inject_wav IN.wav\n"
               "Plays a PCM WAV file into the next recording from \"Virtual Device\n"
               "Record\", after the half second of silence the stream starts with.\n");
    BSTR file = Bstr(argv[1]);
    CoInitialize(nullptr);
    auto* dest =
        CreateObject<IVirtualDevDest>(CLSID_VirtualDevDest, IID_IVirtualDevDest, "inject_wav");
    if (!dest)
        return 1;
    Injection injection(dest, file);
    injection.Advise(dest);
    dest->put_MicMute(VARIANT_TRUE); // replace the card's input (the default)
    bool ok =
        ConnectAndServe(dest, "inject_wav", "a program to record from \"Virtual Device Record\"");
    injection.Unadvise();
    dest->Release();
    CoUninitialize();
    SysFreeString(file);
    return ok ? 0 : 1;
}
