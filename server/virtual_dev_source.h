// VirtualDevSource: takes what programs play into "Virtual Device Playback"
// and hands it to the host. The object's identity, dispatch, error
// information and connection point are here; its members are spread by job:
// virtual_dev_source_streaming.cpp (connect, the worker, the stream events),
// virtual_dev_source_recording.cpp (Record) and virtual_dev_source_cards.cpp
// (the sound cards and the receivers).
//
// Threads: the object lives on the thread that made it (its apartment); one
// worker per connect reads the out channel. What both touch is atomic or
// under a lock of its own: the command, the event handle, the channel
// pointer, the stream mode and the current chunk are atomics; the record
// file name and the receiver list have a mutex each.
#pragma once

#include "event_proxies.h"
#include "interface_thunks.h"
#include "stream_object_state.h"
#include "streaming/invisible_window_sink.h"
#include "streaming/out_channel_reader.h"

#include <atl/atl.h>
#include <morlenk/sound_cards.h>
#include <tolvane/tolvane.h>
#include <wavelib/sound_file.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

using namespace platform::atl;

// The order word from the object's thread to its worker.
enum class WorkerCommand : int32_t { None = 0, StopRecording = 1, StopPlaying = 2, Quit = 3 };

// A receiver registered with SetReDirect: called on the worker thread with
// (receiver, code, data, bytes) at each stream start, chunk and end.
// The type library carries both numbers pointer-sized, so a function address
// fits on any platform.
using RedirectCallback = void (*)(LONG_PTR receiver, int32_t code, const void* data, int32_t bytes);
struct RedirectEntry {
    LONG_PTR receiver;
    RedirectCallback callback;
};

// The receivers' codes.
inline constexpr int32_t kRedirectStreamStart = 980; // data: the 4-byte stream format
inline constexpr int32_t kRedirectStreamData = 960;  // data: the chunk in the ring
inline constexpr int32_t kRedirectStreamEnd = 959;   // no data

class CVirtualDevSource
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CComCoClass<CVirtualDevSource, &CLSID_VirtualDevSource>,
      public IDispatchImpl<IVirtualDevSource, &IID_IVirtualDevSource, &LIBID_TOLVANELib>,
      public ISupportErrorInfoImpl<&IID_IVirtualDevSource>,
      public IConnectionPointContainerImpl<CVirtualDevSource>,
      public CProxy_IVirtualDevSourceEvents<CVirtualDevSource>,
      public streaming::InvisibleWindowSink,
      private streaming::ReadReports {
public:
    CVirtualDevSource() = default;
    CVirtualDevSource(const CVirtualDevSource&) = delete;
    CVirtualDevSource& operator=(const CVirtualDevSource&) = delete;

    DECLARE_REGISTRY_RESOURCEID(102)

    BEGIN_COM_MAP(CVirtualDevSource)
    COM_INTERFACE_ENTRY(IVirtualDevSource)
    COM_INTERFACE_ENTRY2(IDispatch, IVirtualDevSource)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CVirtualDevSource)
    CONNECTION_POINT_ENTRY(DIID__IVirtualDevSourceEvents)
    END_CONNECTION_POINT_MAP()

    // The hidden window; without one the object is not made, since a
    // SingleThreaded host would get its events on a foreign thread.
    HRESULT FinalConstruct();
    // Disconnects, waiting for the worker to end, and finishes an open
    // recording file.
    void FinalRelease();

    HRESULT get_Connected(VARIANT_BOOL* pVal) override;
    HRESULT put_Connected(VARIANT_BOOL newVal) override;
    HRESULT get_ControlInterface(IUnknown** pVal) override {
        return pVal ? QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pVal)) : E_INVALIDARG;
    }
    HRESULT SetReDirect(LONG_PTR Receiver, LONG_PTR pCBFun) override;
    HRESULT put_Destination(IUnknown* newVal) override;
    // One atomic, the hidden window's: the worker reads it at every delivery.
    HRESULT get_StreamMode(STREAM_MODE* pVal) override;
    HRESULT put_StreamMode(STREAM_MODE newVal) override;
    HRESULT get_WaveFormat(IWAVEFORMATEX** ppVal) override;
    HRESULT get_ReadStream(VARIANT* pVal) override;
    HRESULT AboutBox() override;
    HRESULT get_IsStreaming(VARIANT_BOOL* pVal) override;
    HRESULT Record(BSTR WaveFileName) override;
    HRESULT get_PhyDevCount(LONG* pVal) override;
    HRESULT PhyDevMapSet(LONG Index) override;
    HRESULT PhyDevGetName(LONG Index, BSTR* pVal) override;

    LRESULT OnSinkMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void RaiseOnDebug(const char* text, int32_t refCode) override;

private:
    // Connect and disconnect (virtual_dev_source_streaming.cpp).
    HRESULT Connect();
    void Disconnect(bool waitForWorker);
    static DWORD WINAPI WorkerMain(LPVOID self);
    void Work();

    // The read step's reports, on the worker.
    void StreamOpened(morlenk::StreamFormat format) override;
    void BytesLost(uint32_t bytes) override;
    void DataPart(const uint8_t* data, uint32_t size) override;
    void StreamClosed() override;

    // The window messages' handling, on the thread that handles them.
    LRESULT HandleSinkMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void UpdateWaveFormat(bool clear);

    // Recording (virtual_dev_source_recording.cpp), on the worker.
    void RecordingStep(const uint8_t* data, uint32_t size);
    void EndRecording();
    std::string CurrentRecordFileName();

    // Receivers (virtual_dev_source_cards.cpp), on the worker.
    void CallReceivers(int32_t code, const void* data, int32_t bytes);
    const morlenk::SoundCardEntry* PlayingCard(LONG index) const;

    StreamObjectState state_;

    std::atomic<morlenk::OutChannel*> channel_{nullptr};
    HANDLE worker_ = nullptr; // the object's thread only
    // A worker that did not end within a disconnect's wait: it ends at its
    // next wake-up, and the release waits for it, since it uses the object.
    HANDLE lingeringWorker_ = nullptr;
    std::atomic<DWORD> workerThread_{0};
    // Handlers of the host running on the object's thread (SingleThreaded
    // deliveries); the object's thread only. A disconnect from inside one
    // cannot wait for the worker, which waits for the handler.
    int handlersRunning_ = 0;
    std::atomic<WorkerCommand> command_{WorkerCommand::None};
    // "MorlenkEventOut"; non-null exactly while connected. Set by connect,
    // closed and cleared by the worker as its last act.
    std::atomic<HANDLE> event_{nullptr};
    // The channel's host marker, held while connected: one host per channel.
    // Handed to the worker with the event and closed with it.
    HANDLE hostMarker_ = nullptr;
    streaming::OutChannelReader reader_;

    // The chunk being delivered as OnStreamData; null outside it.
    std::atomic<const uint8_t*> currentData_{nullptr};
    std::atomic<int32_t> currentSize_{0};

    std::mutex recordLock_;
    std::string recordFileName_; // under recordLock_
    // Made, written and destroyed by the worker (and by the release, once
    // the worker is gone); Record only asks whether there is one.
    std::unique_ptr<WaveLibrary::CSoundFile> recordFile_;
    std::atomic<bool> hasRecordFile_{false};

    mutable std::mutex receiversLock_;
    std::vector<RedirectEntry> receivers_; // under receiversLock_

    // The driver's list as PhyDevCount last read it (the object's thread only).
    std::vector<morlenk::SoundCardEntry> cards_;
    bool cardsRead_ = false;
};

} // namespace tolvane
