// Feeds raw sample bytes into "Virtual Device Record": whatever a program
// records from it comes from IN.raw, byte for byte from the stream's first
// byte, then silence. Exits when that program stops recording.
//
//   inject_raw IN.raw
//
// The object asks for audio in OnStreamDataRequest(cbSize, pDataAddr): the
// host may write up to cbSize bytes at pDataAddr until the handler returns,
// or hand them to WriteStream, as here. The first requests (the whole ring,
// half a second) come before OnStreamStart, when the format is not yet known:
// the bytes must already be in the format the program records in.
#include "sample_host.h"

#include <tolvane/tolvane.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

class Feed : public EventSink {
public:
    Feed(IVirtualDevDest* dest, std::vector<char> data)
        : EventSink(DIID__IIVirtualDevDestEvents), dest_(dest), data_(std::move(data)) {}

    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        if (id == _IIVirtualDevDestEvents::DISPID_OnStreamDataRequest) // (cbSize, pDataAddr)
            Supply(ULONG(params->rgvarg[1].lVal));
        else if (id == _IIVirtualDevDestEvents::DISPID_OnStreamEnd)
            PostQuitMessage(0);
        return S_OK;
    }

private:
    // The next bytes of the file as a byte array; what is left unwritten of
    // the request stays silence.
    void Supply(ULONG wanted) {
        ULONG count = ULONG(std::min<size_t>(wanted, data_.size() - next_));
        if (count == 0)
            return;
        VARIANT bytes;
        VariantInit(&bytes);
        bytes.vt = VT_ARRAY | VT_UI1;
        bytes.parray = SafeArrayCreateVector(VT_UI1, 0, count);
        void* elements = nullptr;
        SafeArrayAccessData(bytes.parray, &elements);
        std::memcpy(elements, data_.data() + next_, count);
        SafeArrayUnaccessData(bytes.parray);
        LONG written = 0;
        if (SUCCEEDED(dest_->WriteStream(bytes, &written)) && written > 0)
            next_ += size_t(written);
        VariantClear(&bytes);
    }

    IVirtualDevDest* dest_;
    std::vector<char> data_;
    size_t next_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    CheckUsage(argc, argv, argc == 2 && argv[1][0] != '-',
               "usage: inject_raw IN.raw\n"
               "Supplies the next recording from \"Virtual Device Record\" with the bytes\n"
               "of IN.raw (in the recording's format), then silence.\n");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "inject_raw: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<char> data(std::istreambuf_iterator<char>(in), {});
    CoInitialize(nullptr);
    auto* dest =
        CreateObject<IVirtualDevDest>(CLSID_VirtualDevDest, IID_IVirtualDevDest, "inject_raw");
    if (!dest)
        return 1;
    Feed feed(dest, std::move(data));
    feed.Advise(dest);
    bool ok =
        ConnectAndServe(dest, "inject_raw", "a program to record from \"Virtual Device Record\"");
    feed.Unadvise();
    dest->Release();
    CoUninitialize();
    return ok ? 0 : 1;
}
