#include <vcapture/capture_host.h>

#include <chrono>

CaptureHost::CaptureHost()
    : ObjectHost({u"Pardalix.VirtualDevSource", "VirtualDevSource", IID_IVirtualDevSource,
                  DIID__IVirtualDevSourceEvents, "play"}) {}

CaptureHost::~CaptureHost() {
    Finish();
}

void CaptureHost::Finish() {
    if (!object_)
        return;
    if (recording_) {
        object_->Record(nullptr);
        // The worker finishes the file and says so; wait for it, handling
        // this thread's messages (the end is delivered here when single-threaded).
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (recording_ && std::chrono::steady_clock::now() < end) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            Sleep(5);
        }
    }
    ReleaseObject(); // an unfinished recording is finished here
}

bool CaptureHost::Record(const std::string& path) {
    HRESULT hr = object_->Record(ComString(path));
    if (FAILED(hr))
        return Failed(hr, "cannot record to " + path);
    recording_ = true;
    return true;
}

void CaptureHost::OnEvent(DISPID id, const DISPPARAMS& params) {
    if (id == 4 && data && params.cArgs == 2) // OnStreamData(cbSize, pDataAddr)
        data(reinterpret_cast<const uint8_t*>(Address(params.rgvarg[0])),
             uint32_t(params.rgvarg[1].lVal));
    if (id == 5) { // OnRecordEnd
        recording_ = false;
        if (recordEnded)
            recordEnded();
    }
}
