// A host of VirtualDevDest: makes the object through COM by its ProgID,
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

class InjectionHost final : public IDispatch {
public:
    InjectionHost() = default;
    ~InjectionHost();
    InjectionHost(const InjectionHost&) = delete;
    InjectionHost& operator=(const InjectionHost&) = delete;

    // Makes the object and connects to its events; false with error() set.
    bool Create();
    // Replaces the card's input (mixWithInput false) or mixes into it, sets
    // the stream mode and connects to the driver; false with error().
    bool Connect(STREAM_MODE mode, bool mixWithInput);
    // Disconnects; the object stays, to connect again.
    void Disconnect() {
        if (dest_)
            dest_->put_Connected(VARIANT_FALSE);
    }
    // Disconnects, lets go of the object, then of the memory image it read.
    void Finish();

    // The real cards that can record, by index.
    bool ListCards(std::vector<std::string>* names);
    bool ChooseCard(long index);

    // Plays a PCM WAV file into the stream (Play); false with error() set
    // to the object's reason.
    bool Play(const std::string& path);
    // Loads the file into a MemoryFile, which stays until Finish. On the
    // object's thread: a MemoryFile is made in its apartment.
    bool LoadImage(const std::string& path);
    // Plays the loaded image (PlayFromMemory); false with error() set.
    bool PlayImage();
    // Copies data into the request in progress (WriteStream), from inside
    // request only.
    HRESULT WriteStream(const VARIANT& data, LONG* written) {
        return dest_->WriteStream(data, written);
    }
    // Whether the object sees a stream (IsStreaming).
    bool streaming();

    const std::string& error() const { return error_; }

    // The events; they run on the thread the stream mode chooses.
    std::function<void(uint32_t rate, uint16_t bits, uint16_t channels)> started;
    // A region of the record ring to fill, silent until written; valid
    // only during the call.
    std::function<void(uint8_t* region, uint32_t size)> request;
    std::function<void()> ended;
    std::function<void()> playEnded;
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

    IVirtualDevDest* dest_ = nullptr;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
    IMemoryFile* image_ = nullptr;
    std::string imagePath_; // for messages
    std::atomic<long> refs_{1};
    std::string error_;
};
