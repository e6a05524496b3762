// VirtualDevDest playing a PCM sound file, or its image in memory, into the
// record ring: Play and PlayFromMemory on the object's thread, the player on
// the worker.
//
// The hand-over: the request (name, image, serial) is written by the object's
// thread and read by the worker under playLock_, which neither side holds
// while it reads a file or delivers a notification. The worker plays a copy
// of the request it opened. A request accepted while another file plays
// replaces it at the worker's next fill: the running file is stopped (with
// its "Stop playing." and OnPlayEnd) and the new one opened.
#include "bstr_text.h"
#include "report_error.h"
#include "virtual_dev_dest.h"

#include <platform/win32.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tolvane {

using streaming::WM_SINK_DEBUG_TEXT;
using streaming::WM_SINK_PLAY_END;
using streaming::WorkerCommand;
using WaveLibrary::CBuffer;
using WaveLibrary::CSoundFile;
using WaveLibrary::SOUNDFILE_FORMAT_BUFFER;
using WaveLibrary::SOUNDFILE_MEMORY;
using WaveLibrary::SOUNDFILE_OPEN;

namespace {

// A sound file with a fresh format buffer of its own, opened as asked.
struct OpenedFile {
    std::unique_ptr<BYTE[]> format;
    std::unique_ptr<CSoundFile> file;
};

OpenedFile OpenSoundFile(const std::string& name, LONG_PTR address, INT size) {
    OpenedFile opened;
    opened.format = std::make_unique<BYTE[]>(SOUNDFILE_FORMAT_BUFFER); // tag 0 until Open
    opened.file = std::make_unique<CSoundFile>();
    opened.file->format = reinterpret_cast<WAVEFORMATEX*>(opened.format.get());
    opened.file->formatSize = SOUNDFILE_FORMAT_BUFFER;
    if (name == kMemoryImageName)
        opened.file->Open(SOUNDFILE_OPEN | SOUNDFILE_MEMORY, reinterpret_cast<LPCVOID>(address),
                          LONG(size));
    else
        opened.file->Open(SOUNDFILE_OPEN, name.c_str(), 0);
    return opened;
}

} // namespace

HRESULT CIVirtualDevDest::Play(BSTR WaveFileName) {
    std::string name = ToAnsi(WaveFileName);
    PLATFORM_TRACE(server, "VirtualDevDest.Play(%s)", TraceText(WaveFileName).c_str());
    if (name.empty())
        return StopPlayRequest();
    return StartPlayRequest(name, 0, 0);
}

HRESULT CIVirtualDevDest::PlayFromMemory(LONG_PTR MemoryAddress, INT MemorySize) {
    PLATFORM_TRACE(server, "VirtualDevDest.PlayFromMemory(%#lx, %d)",
                   static_cast<unsigned long>(MemoryAddress), int(MemorySize));
    if (MemoryAddress == 0)
        return StopPlayRequest();
    return StartPlayRequest(kMemoryImageName, MemoryAddress, MemorySize);
}

HRESULT CIVirtualDevDest::StartPlayRequest(const std::string& name, LONG_PTR address, INT size) {
    morlenk::StreamFormat stream = streamFormat_.load();
    if (stream.sampleRate == 0)
        return Fail(E_FAIL, "Not in streaming mode.");
    {
        OpenedFile check = OpenSoundFile(name, address, size);
        const auto* format = reinterpret_cast<const WAVEFORMATEX*>(check.format.get());
        if (format->wFormatTag != WAVE_FORMAT_PCM)
            return Fail(E_INVALIDARG, "Current version supports PCM .wav only.");
        if (format->nSamplesPerSec != stream.sampleRate || format->nChannels != stream.channels ||
            format->wBitsPerSample != stream.bitsPerSample)
            RaiseDebug(10, "Warning! The format of input .wav file not same as streaming.");
        RaiseDebug(3, "Start playing.");
    } // the worker opens the file again
    std::lock_guard lock(playLock_);
    playRequest_.name = name;
    playRequest_.address = address;
    playRequest_.size = size;
    playRequest_.serial = ++playSerial_;
    return S_OK;
}

HRESULT CIVirtualDevDest::StopPlayRequest() {
    // A request the worker has not opened yet still starts.
    if (!hasPlayer_.load())
        return S_OK;
    {
        std::lock_guard lock(playLock_);
        playRequest_.name.clear();
    }
    connection_.Order(WorkerCommand::StopPlaying);
    return S_OK;
}

void CIVirtualDevDest::StopPlayingOnCommand() {
    bool requested;
    {
        std::lock_guard lock(playLock_);
        requested = !playRequest_.name.empty();
    }
    if (!requested && player_)
        StopPlayer();
}

void CIVirtualDevDest::StopPlayer() {
    player_.reset();
    playerFormat_.reset();
    hasPlayer_ = false;
    RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT), "Stop playing.");
    Deliver(WM_SINK_PLAY_END, 0, 0);
}

void CIVirtualDevDest::EndOfPlay() {
    {
        std::lock_guard lock(playLock_);
        if (playRequest_.serial == playing_.serial) // a newer request stays
            playRequest_.name.clear();
    }
    player_.reset();
    playerFormat_.reset();
    hasPlayer_ = false;
    Deliver(WM_SINK_PLAY_END, 0, 0);
}

bool CIVirtualDevDest::OpenPlayer() {
    {
        std::lock_guard lock(playLock_);
        if (playRequest_.name.empty())
            return false;
        playing_ = playRequest_;
    }
    OpenedFile opened = OpenSoundFile(playing_.name, playing_.address, playing_.size);
    player_ = std::move(opened.file);
    playerFormat_ = std::move(opened.format);
    hasPlayer_ = true;
    if (player_->IsOpen())
        RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT), "Start play file:'%s'.", playing_.name.c_str());
    else
        RaiseDebug(int32_t(WM_SINK_DEBUG_TEXT), "Can not start the playing ('%s').",
                   player_->GetLastMessage().c_str());
    return true;
}

bool CIVirtualDevDest::FillFromPlayer(uint8_t* region, uint32_t length) {
    bool requested;
    uint64_t serial;
    {
        std::lock_guard lock(playLock_);
        requested = !playRequest_.name.empty();
        serial = playRequest_.serial;
    }
    if (player_ && (!requested || serial != playing_.serial))
        StopPlayer(); // stopped, or replaced by a newer request
    if (!requested || (!player_ && !OpenPlayer()))
        return false;
    CBuffer wrapped(region, LONG(length));
    uint32_t delivered = 0;
    if (player_->Read(wrapped))
        delivered = uint32_t(std::clamp<LONG>(wrapped.length, 0, LONG(length)));
    FillSilence(region + delivered, length - delivered);
    if (delivered == 0)
        EndOfPlay();
    return true;
}

} // namespace tolvane
