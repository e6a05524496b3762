// A host of VirtualDevSource: makes the object through COM by its ProgID,
// connects to its events and hands them on as plain callbacks.
#pragma once

#include <vcapture/object_host.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class CaptureHost final : public ObjectHost<IVirtualDevSource> {
public:
    CaptureHost();
    ~CaptureHost();

    // Sets the stream mode and connects to the driver; false with error().
    bool Connect(STREAM_MODE mode) { return ConnectObject(mode, "Morlenk Driver is not loaded."); }
    // Ends a recording (waiting for its end), disconnects, lets go.
    void Finish();

    // Records the current stream into path (called from OnStreamStart).
    bool Record(const std::string& path);
    bool recording() const { return recording_; }

    // The capture's own events, besides started, ended and debug.
    std::function<void(const uint8_t* data, uint32_t size)> data;
    std::function<void()> recordEnded;

private:
    void OnEvent(DISPID id, const DISPPARAMS& params) override;

    std::atomic<bool> recording_{false};
};
