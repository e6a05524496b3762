// VirtualDevDest: keeps "Virtual Device Record" supplied from the host. The
// object's identity, dispatch, error information and connection point are
// here; the members are spread by job:
//   virtual_dev_dest_streaming.cpp  construction, connect, the worker's step,
//                                   priming and refill
//   virtual_dev_dest_host.cpp       notifications, WriteStream, properties
//   virtual_dev_dest_player.cpp     Play, PlayFromMemory and the worker's player
//   virtual_dev_dest_cards.cpp      SetDestination and its partners
// StreamMode and the sound cards are streaming_dispatch.h's, shared with
// VirtualDevSource.
//
// Threads: the members run on the object's thread; the worker fills the ring
// and tells the object through the hidden window (SingleThreaded) or calls
// OnSinkMessage itself (every other mode). Connect, the worker and disconnect
// are streaming/stream_connection.h's. What both threads touch is either
// atomic or behind one of two locks (the play request; the destination, the
// callout lock of streaming/callout_lock.h), neither held across a delivery.
#pragma once

#include "event_proxies.h"
#include "interface_thunks.h"
#include "stream_object_state.h"
#include "streaming/callout_lock.h"
#include "streaming/in_channel_filler.h"
#include "streaming/invisible_window_sink.h"
#include "streaming/stream_connection.h"
#include "streaming/worker_command.h"
#include "streaming_dispatch.h"
#include "virtual_dev_dest_destination.h"

#include <atl/atl.h>
#include <morlenk/exchange_area.h>
#include <morlenk/sound_cards.h>
#include <tolvane/injection_lead.h>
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
      public StreamingDispatch<CIVirtualDevDest, IVirtualDevDest, &IID_IVirtualDevDest>,
      public ISupportErrorInfoImpl<&IID_IVirtualDevDest>,
      public IConnectionPointContainerImpl<CIVirtualDevDest>,
      public CProxy_IIVirtualDevDestEvents<CIVirtualDevDest>,
      public IInjectionLead,
      private streaming::InjectionSteps {
public:
    static constexpr const char* kTraceName = "VirtualDevDest";

    CIVirtualDevDest() : StreamingDispatch(SoundCardChoice::Direction::Record) {}
    CIVirtualDevDest(const CIVirtualDevDest&) = delete;
    CIVirtualDevDest& operator=(const CIVirtualDevDest&) = delete;

    DECLARE_REGISTRY_RESOURCEID(103)

    BEGIN_COM_MAP(CIVirtualDevDest)
    COM_INTERFACE_ENTRY(IVirtualDevDest)
    COM_INTERFACE_ENTRY2(IDispatch, IVirtualDevDest)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IInjectionLead)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CIVirtualDevDest)
    CONNECTION_POINT_ENTRY(DIID__IIVirtualDevDestEvents)
    END_CONNECTION_POINT_MAP()

    // The hidden window; without it the object is not made.
    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT get_Connected(VARIANT_BOOL* pVal) override;
    HRESULT put_Connected(VARIANT_BOOL newVal) override;
    HRESULT SetDestination(LONG Receiver, LONG_PTR pOnWriteData, IUnknown* iRef) override;
    HRESULT get_ControlInterface(IUnknown** pVal) override;
    HRESULT WriteStream(VARIANT Data, LONG* retvalue) override;
    HRESULT get_WaveFormat(IWAVEFORMATEX** pVal) override;
    HRESULT Play(BSTR WaveFileName) override;
    HRESULT PlayFromMemory(LONG_PTR MemoryAddress, INT MemorySize) override;
    HRESULT AboutBox() override;
    HRESULT get_IsStreaming(VARIANT_BOOL* pVal) override;
    HRESULT get_MicMute(VARIANT_BOOL* pVal) override;
    HRESULT put_MicMute(VARIANT_BOOL newVal) override;
    HRESULT put_Lead(LONG milliseconds) override;
    HRESULT get_Lead(LONG* milliseconds) override;
    HRESULT Offer(LONG bytes) override;

    LRESULT OnSinkMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void RaiseOnDebug(const char* text, int32_t refCode) override;

private:
    LRESULT HandleSinkMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HRESULT Connect();
    HRESULT Disconnect();
    HRESULT Fail(HRESULT status, const char* message);

    // The connection's steps: Arming on the connecting thread, the rest on
    // the worker at each wake-up.
    void Arming(morlenk::InChannel& channel) override;
    bool Wake(morlenk::InChannel& channel) override;
    void Serve(streaming::WorkerCommand command) override;
    void StreamStart(morlenk::InChannel& channel);
    void StreamEnd();
    // The injection's per-direction step: at a stream's start the ring is
    // primed, at each wake-up after it refilled, region by region through
    // FillRegion. How far ahead they fill is decided here alone: the whole
    // ring, or the lead a host asked for (IInjectionLead).
    void Prime(morlenk::InChannel& channel);
    void Refill(morlenk::InChannel& channel);
    // The most a fill with a lead asks of the host: what it has offered and
    // not yet been asked for, when it offers and is the source; else no limit.
    uint32_t HostLimit();
    // The bytes a fill with a lead asked for, under that limit.
    void Supplied(uint32_t filled, uint32_t limit);
    // A refill with a lead that found the device past the host's bytes, or
    // the first one after that which did not.
    void ReportLate(uint32_t missed);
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
    StreamObjectState state_;
    streaming::InjectionConnection connection_{kTraceName};
    std::atomic<morlenk::StreamFormat> streamFormat_{morlenk::StreamFormat{}};

    // The callback, the receiver value and the receivers.
    streaming::CalloutLock destinationLock_;
    WriteDataCallback writeData_ = nullptr;
    IUnknown* rateReceiver_ = nullptr;
    IUnknown* formatReceiver_ = nullptr;
    LONG receiverValue_ = 0;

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

    std::atomic<LONG> leadMs_{0}; // 0: the whole ring
    // What the host has offered (IInjectionLead::Offer) since the object was
    // made, any thread; the worker asks for no more than that.
    std::atomic<bool> offering_{false};
    std::atomic<uint64_t> offered_{0};
    std::atomic<bool> offerPending_{false}; // an offer since the worker's last wake-up
    // Worker side: the stream's lead (none when it primes the whole ring),
    // what was asked of an offering host, whether the stream has had the
    // host's bytes yet, and the bytes heard as silence since it fell behind.
    bool leading_ = false;
    bool openServed_ = false; // the last wake-up was for an open, served
    streaming::LeadFiller leadFiller_;
    uint64_t asked_ = 0;
    bool hostHeard_ = false;
    uint64_t lateBytes_ = 0;
};

} // namespace tolvane
