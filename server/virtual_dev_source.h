// VirtualDevSource: takes what programs play into "Virtual Device Playback"
// and hands it to the host. The object's identity, dispatch, error
// information and connection point are here; its members are spread by job:
// virtual_dev_source_streaming.cpp (connect, the worker's step, the stream
// events), virtual_dev_source_recording.cpp (Record) and
// virtual_dev_source_cards.cpp (the receivers); StreamMode and the sound
// cards are streaming_dispatch.h's, shared with VirtualDevDest.
//
// Threads: the object lives on the thread that made it (its apartment); one
// worker per connect reads the out channel (streaming/stream_connection.h
// owns connect, the worker and disconnect). What both touch is atomic or
// under a lock of its own: the stream mode and the current chunk are
// atomics; the record file name has a mutex, the receiver list the callout
// lock (streaming/callout_lock.h).
#pragma once

#include "event_proxies.h"
#include "interface_thunks.h"
#include "stream_object_state.h"
#include "streaming/callout_lock.h"
#include "streaming/invisible_window_sink.h"
#include "streaming/out_channel_reader.h"
#include "streaming/stream_connection.h"
#include "streaming_dispatch.h"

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

// A receiver registered with SetReDirect: called on the worker thread with
// (receiver, code, data, bytes) at each stream start, chunk and end. The
// receiver is the caller's 32-bit identifier, handed back as it was given;
// the function's address is pointer-sized in the type library, so it fits on
// any platform.
using RedirectCallback = void (*)(LONG receiver, int32_t code, const void* data, int32_t bytes);
struct RedirectEntry {
    LONG receiver;
    RedirectCallback callback;
};

// The receivers' codes.
inline constexpr int32_t kRedirectStreamStart = 980; // data: the 4-byte stream format
inline constexpr int32_t kRedirectStreamData = 960;  // data: the chunk in the ring
inline constexpr int32_t kRedirectStreamEnd = 959;   // no data

class CVirtualDevSource
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CComCoClass<CVirtualDevSource, &CLSID_VirtualDevSource>,
      public StreamingDispatch<CVirtualDevSource, IVirtualDevSource, &IID_IVirtualDevSource>,
      public ISupportErrorInfoImpl<&IID_IVirtualDevSource>,
      public IConnectionPointContainerImpl<CVirtualDevSource>,
      public CProxy_IVirtualDevSourceEvents<CVirtualDevSource>,
      public streaming::InvisibleWindowSink,
      private streaming::ReadReports,
      private streaming::CaptureSteps {
public:
    static constexpr const char* kTraceName = "VirtualDevSource";

    CVirtualDevSource() : StreamingDispatch(SoundCardChoice::Direction::Play) {}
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
    HRESULT get_ControlInterface(IUnknown** pVal) override;
    HRESULT SetReDirect(LONG Receiver, LONG_PTR pCBFun) override;
    HRESULT put_Destination(IUnknown* newVal) override;
    HRESULT get_WaveFormat(IWAVEFORMATEX** ppVal) override;
    HRESULT get_ReadStream(VARIANT* pVal) override;
    HRESULT AboutBox() override;
    HRESULT get_IsStreaming(VARIANT_BOOL* pVal) override;
    HRESULT Record(BSTR WaveFileName) override;

    LRESULT OnSinkMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void RaiseOnDebug(const char* text, int32_t refCode) override;

private:
    // Connect and disconnect (virtual_dev_source_streaming.cpp).
    HRESULT Connect();
    HRESULT Fail(const char* message);

    // The connection's steps, on the worker (Arming on the connecting thread).
    void Arming(morlenk::OutChannel& channel) override;
    bool Wake(morlenk::OutChannel& channel) override;
    void Serve(streaming::WorkerCommand command) override;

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

    StreamObjectState state_;
    streaming::CaptureConnection connection_{kTraceName};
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

    streaming::CalloutLock receiversLock_;
    std::vector<RedirectEntry> receivers_; // under receiversLock_
};

} // namespace tolvane
