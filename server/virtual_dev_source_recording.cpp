// Recording what VirtualDevSource captures into a sound file: Record on the
// object's thread, the recording step and its end on the worker.
#include "virtual_dev_source.h"

#include "bstr_text.h"
#include "report_error.h"
#include "streaming/stream_format.h"

#include <cstring>

namespace tolvane {

using streaming::WM_SINK_DEBUG_TEXT;
using streaming::WM_SINK_RECORD_END;

HRESULT CVirtualDevSource::Record(BSTR WaveFileName) {
    PLATFORM_TRACE(server, "VirtualDevSource.Record(%s)", TraceText(WaveFileName).c_str());
    if (!WaveFileName || SysStringLen(WaveFileName) == 0) {
        if (hasRecordFile_.load()) {
            {
                std::lock_guard lock(recordLock_);
                recordFileName_.clear();
            }
            connection_.Order(streaming::WorkerCommand::StopRecording);
        }
        return S_OK;
    }
    if (hasRecordFile_.load())
        return ReportError(CLSID_VirtualDevSource, E_FAIL, "Recording!");
    if (!reader_.IsStreaming())
        return ReportError(CLSID_VirtualDevSource, E_FAIL, "Not in streaming mode.");
    // The system code page (UTF-8 here, as the platform's file names are).
    int length = WideCharToMultiByte(CP_ACP, 0, WaveFileName, -1, nullptr, 0, nullptr, nullptr);
    std::string name(size_t(length > 0 ? length : 1), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, WaveFileName, -1, name.data(), length, nullptr, nullptr);
    name.resize(strlen(name.c_str()));
    std::lock_guard lock(recordLock_);
    recordFileName_ = std::move(name); // a pending name is replaced
    return S_OK;
}

std::string CVirtualDevSource::CurrentRecordFileName() {
    std::lock_guard lock(recordLock_);
    return recordFileName_;
}

void CVirtualDevSource::RecordingStep(const uint8_t* data, uint32_t size) {
    std::string name = CurrentRecordFileName();
    if (name.empty()) {
        EndRecording();
        return;
    }
    if (!recordFile_) {
        recordFile_ = std::make_unique<WaveLibrary::CSoundFile>();
        hasRecordFile_.store(true);
        WAVEFORMATEX format{};
        streaming::ToWaveFormat(reader_.Format(), &format);
        recordFile_->format = &format; // needed only while Open runs
        recordFile_->Open(WaveLibrary::SOUNDFILE_CREATE, name.c_str(), 0);
        recordFile_->format = nullptr;
        if (recordFile_->IsOpen())
            RaiseDebug(WM_SINK_DEBUG_TEXT, "Start record to file:'%s'.", name.c_str());
        else
            RaiseDebug(WM_SINK_DEBUG_TEXT, "Can not start the recording ('%s').",
                       recordFile_->GetLastMessage().c_str());
    }
    // A failed file takes the chunks and writes nothing. A write that fails
    // (a full disk) ends the recording rather than go on losing chunks; the
    // file keeps what it holds.
    if (recordFile_->IsOpen() && !recordFile_->Write(data, LONG(size))) {
        RaiseDebug(WM_SINK_DEBUG_TEXT, "Can not write the recording ('%s').",
                   recordFile_->GetLastMessage().c_str());
        EndRecording();
    }
}

void CVirtualDevSource::EndRecording() {
    {
        std::lock_guard lock(recordLock_);
        recordFileName_.clear(); // a pending name is dropped too
    }
    if (!recordFile_)
        return;
    recordFile_.reset(); // finishes the file
    hasRecordFile_.store(false);
    RaiseDebug(WM_SINK_DEBUG_TEXT, "Stop recording.");
    Deliver(WM_SINK_RECORD_END, 0, 0);
}

} // namespace tolvane
