// A host of VirtualDevSource: makes the object through COM by its ProgID,
// connects to its events and hands them on as plain callbacks. It knows the
// object only through its interfaces, as any host does.
#pragma once

#include "host_strings.h"

#include <platform/win32.h>
#include <tolvane/tolvane.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CaptureHost final : public IDispatch {
public:
    CaptureHost() = default;
    ~CaptureHost();
    CaptureHost(const CaptureHost&) = delete;
    CaptureHost& operator=(const CaptureHost&) = delete;

    // Makes the object and connects to its events; false with error() set.
    bool Create();
    // Sets the stream mode and connects to the driver; false with error().
    bool Connect(STREAM_MODE mode);
    // Disconnects; the object stays, to connect again.
    void Disconnect() {
        if (source_)
            source_->put_Connected(VARIANT_FALSE);
    }
    // Ends a recording (waiting for its end), disconnects, lets go.
    void Finish();

    // The real cards that can play, by index.
    bool ListCards(std::vector<std::string>* names);
    bool ChooseCard(long index);

    // Records the current stream into path (called from OnStreamStart).
    bool Record(const std::string& path);
    bool recording() const { return recording_; }

    const std::string& error() const { return error_; }

    // The events; they run on the thread the stream mode chooses.
    std::function<void(uint32_t rate, uint16_t bits, uint16_t channels)> started;
    std::function<void(const uint8_t* data, uint32_t size)> data;
    std::function<void()> ended;
    std::function<void()> recordEnded;
    std::function<void(const std::string& text, long code)> debug;

    // IDispatch, as the sink of the object's events.
    HRESULT QueryInterface(REFIID iid, void** ppv) override;
    ULONG AddRef() override { return ULONG(++refs_); }
    ULONG Release() override { return ULONG(--refs_); }
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override;

private:
    bool Failed(HRESULT status, const std::string& what);
    void StreamStarted();

    IVirtualDevSource* source_ = nullptr;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
    std::atomic<long> refs_{1};
    std::atomic<bool> recording_{false};
    std::string error_;
};
