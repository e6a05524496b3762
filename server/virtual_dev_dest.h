// VirtualDevDest: keeps "Virtual Device Record" supplied from the host. The
// object's identity, dispatch, error information and connection point are
// here; the members are spread by job:
//   virtual_dev_dest_streaming.cpp  construction, connect, the worker, refill
//   virtual_dev_dest_host.cpp       notifications, WriteStream, properties
//   virtual_dev_dest_player.cpp     Play, PlayFromMemory and the worker's player
//   virtual_dev_dest_cards.cpp      the sound card members and SetDestination
//
// Threads: the members run on the object's thread; the worker fills the ring
// and tells the object through the hidden window (SingleThreaded) or calls
// OnSinkMessage itself (every other mode). What both threads touch is either
// atomic or behind one of two small locks (the play request, the
// destination), never held across a delivery.
#pragma once

#include "event_proxies.h"
#include "interface_thunks.h"
#include "stream_object_state.h"
#include "streaming/invisible_window_sink.h"
#include "streaming/worker_command.h"
#include "virtual_dev_dest_destination.h"

#include <atl/atl.h>
#include <morlenk/exchange_area.h>
#include <morlenk/sound_cards.h>
#include <tolvane/tolvane.h>
#include <wavelib/sound_file.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

using namespace platform::atl;

// What Play and PlayFromMemory hand to the worker. serial counts accepted
// requests, so the worker tells a new one from the one it plays.
struct PlayRequest {
    std::string name; // the path, kMemoryImageName, or empty for none
    LONG_PTR address = 0;
    INT size = 0;
    uint64_t serial = 0;
};
inline constexpr const char* kMemoryImageName = ":MemoryFile";

class CIVirtualDevDest
    : public streaming::InvisibleWindowSink,
      public CComObjectRootEx<CComSingleThreadModel>,
      public CComCoClass<CIVirtualDevDest, &CLSID_VirtualDevDest>,
      public IDispatchImpl<IVirtualDevDest, &IID_IVirtualDevDest, &LIBID_TOLVANELib>,
      public ISupportErrorInfoImpl<&IID_IVirtualDevDest>,
      public IConnectionPointContainerImpl<CIVirtualDevDest>,
      public CProxy_IIVirtualDevDestEvents<CIVirtualDevDest> {
public:
    CIVirtualDevDest() = default;
    CIVirtualDevDest(const CIVirtualDevDest&) = delete;
    CIVirtualDevDest& operator=(const CIVirtualDevDest&) = delete;

    DECLARE_REGISTRY_RESOURCEID(103)

    BEGIN_COM_MAP(CIVirtualDevDest)
    COM_INTERFACE_ENTRY(IVirtualDevDest)
    COM_INTERFACE_ENTRY2(IDispatch, IVirtualDevDest)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CIVirtualDevDest)
    CONNECTION_POINT_ENTRY(DIID__IIVirtualDevDestEvents)
    END_CONNECTION_POINT_MAP()

    // The hidden window; without it the object is not made.
    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT get_Connected(VARIANT_BOOL* pVal) override;
    HRESULT put_Connected(VARIANT_BOOL newVal) override;
    HRESULT SetDestination(LONG_PTR Receiver, LONG_PTR pOnWriteData, IUnknown* iRef) override;
    HRESULT get_ControlInterface(IUnknown** pVal) override {
        return pVal ? QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pVal)) : E_INVALIDARG;
    }
    HRESULT get_StreamMode(STREAM_MODE* pVal) override;
    HRESULT put_StreamMode(STREAM_MODE newVal) override;
    HRESULT WriteStream(VARIANT Data, LONG* retvalue) override;
    HRESULT get_WaveFormat(IWAVEFORMATEX** pVal) override { return state_.GetWaveFormat(pVal); }
    HRESULT Play(BSTR WaveFileName) override;
    HRESULT PlayFromMemory(LONG_PTR MemoryAddress, INT MemorySize) override;
    HRESULT AboutBox() override;
    HRESULT get_IsStreaming(VARIANT_BOOL* pVal) override;
    HRESULT get_MicMute(VARIANT_BOOL* pVal) override;
    HRESULT put_MicMute(VARIANT_BOOL newVal) override;
    HRESULT get_PhyDevCount(LONG* pVal) override;
    HRESULT PhyDevGetName(LONG Index, BSTR* pVal) override;
    HRESULT PhyDevMapSet(LONG Index) override;

    LRESULT OnSinkMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void RaiseOnDebug(const char* text, int32_t refCode) override;

private:
    LRESULT HandleSinkMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HRESULT Connect();
    HRESULT Disconnect();
    // Whether the caller is inside a delivery of this object's worker (a
    // handler on the object's thread, or the worker itself): the worker
    // cannot end before the caller returns, so it is not waited for.
    bool InsideDelivery() const;
    void EndQuittingWorker();
    HRESULT Fail(HRESULT status, const char* message);

    // The worker thread and what it does on each wake-up.
    static DWORD WINAPI WorkerMain(LPVOID self);
    void RunWorker();
    void StreamStart(morlenk::InChannel& channel);
    void StreamEnd();
    void Refill(morlenk::InChannel& channel);
    void FillRegion(uint8_t* region, uint32_t length);
    void FillSilence(uint8_t* region, uint32_t length) const;

    // The player (worker side): whether it filled the region.
    bool FillFromPlayer(uint8_t* region, uint32_t length);
    bool OpenPlayer();
    void StopPlayer();
    void EndOfPlay();
    void StopPlayingOnCommand();
    HRESULT StartPlayRequest(const std::string& name, LONG_PTR address, INT size);
    HRESULT StopPlayRequest();

    // SetDestination's partners (worker side).
    bool FillFromCallback(uint8_t* region, uint32_t length);
    void HandFormatToReceiver(morlenk::StreamFormat format);
    void ReleaseReceivers();

    // The stream's PCM record into the wave-format object; zeros without a stream.
    void WriteWaveFormat(const morlenk::StreamFormat* format);
    // Recording card index -> entry of the held list; null without one.
    morlenk::SoundCardEntry* RecordingCard(LONG index);

    StreamObjectState state_;
    std::vector<morlenk::SoundCardEntry> deviceList_;
    std::atomic<morlenk::InChannel*> inChannel_{nullptr};
    // Non-null exactly while connected; the worker closes and clears it.
    std::atomic<HANDLE> wakeEvent_{nullptr};
    // Held while connected: one host per channel.
    HANDLE hostMarker_ = nullptr;
    std::atomic<streaming::WorkerCommand> command_{streaming::WorkerCommand::None};
    HANDLE worker_ = nullptr;
    std::atomic<DWORD> workerThread_{0};
    int deliveriesHandled_ = 0; // nesting of OnSinkMessage on the object's thread
    std::atomic<morlenk::StreamFormat> streamFormat_{morlenk::StreamFormat{}};

    std::mutex destinationLock_; // the callback, the receiver value and the receivers
    WriteDataCallback writeData_ = nullptr;
    IUnknown* rateReceiver_ = nullptr;
    IUnknown* formatReceiver_ = nullptr;
    LONG_PTR receiverValue_ = 0;

    // The data request in progress, for WriteStream on the raising thread.
    std::atomic<uint8_t*> requestBuffer_{nullptr};
    std::atomic<uint32_t> requestLength_{0};

    std::mutex playLock_; // the play request
    PlayRequest playRequest_;
    uint64_t playSerial_ = 0; // object thread: the last serial given
    // Worker side of playing: the open sound file and the request it plays.
    std::unique_ptr<WaveLibrary::CSoundFile> player_;
    std::unique_ptr<BYTE[]> playerFormat_;
    PlayRequest playing_;
    std::atomic<bool> hasPlayer_{false};

    std::atomic<VARIANT_BOOL> micMute_{VARIANT_TRUE};
};

} // namespace tolvane
