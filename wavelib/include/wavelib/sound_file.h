// Reading and writing sound files: RIFF WAVE, raw sample data chosen by the
// file name's extension, and MPEG audio Layer III streams, which are
// recognised and described but not decoded. Messages for the user collect in
// GetLastMessage(); see docs/wavelib.md.
#pragma once

#include "wavelib/buffer.h"
#include "wavelib/buffer_manager.h"

#include <platform/mmio.h>
#include <platform/mmsystem.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace WaveLibrary {

inline constexpr DWORD SOUNDFILE_CREATE = 0x80;  // create the named file for writing
inline constexpr DWORD SOUNDFILE_OPEN = 0x100;   // open for reading; wins over CREATE
inline constexpr DWORD SOUNDFILE_MEMORY = 0x400; // with OPEN: a sound file image in memory

// The size of the format buffer that the players hand to a sound file, and so
// what formatSize assumes unless the caller says otherwise.
inline constexpr LONG SOUNDFILE_FORMAT_BUFFER = 60;

enum class SoundFileState : int32_t { None = 0, Reading = 1, Writing = 2 };

enum class ConverterDirection { Decode, Encode };

class CSoundFile {
public:
    CSoundFile() = default;
    virtual ~CSoundFile() { Close(); }

    CSoundFile(const CSoundFile&) = delete;
    CSoundFile& operator=(const CSoundFile&) = delete;

    // mode SOUNDFILE_OPEN: a is the file name, or with SOUNDFILE_MEMORY the
    // image's address and b its length. SOUNDFILE_CREATE: a is the file name.
    // Returns 0, 1 when the file cannot be opened or created, or E_FAIL when a
    // non-PCM format has no converter. Callers judge by IsOpen and
    // GetLastMessage.
    LONG Open(DWORD mode, LPCVOID a, LONG b);
    bool IsOpen() const { return state != SoundFileState::None; }
    // Sample bytes as stored, at most the buffer's capacity; false at the end.
    bool Read(CBuffer& buffer);
    // PCM for a file with a converter (the buffer must hold GetBufferSize()
    // bytes); Read for any other file.
    bool ReadConverted(CBuffer& buffer);
    // False only when a file created for writing took fewer bytes than given;
    // the message then says why, and every later Write is refused. After each second of audio the
    // bytes go to the system and a RIFF file's sizes are brought up to date, so a writer that dies
    // leaves a readable file of all but its last second.
    bool Write(CBuffer& buffer);
    bool Write(LPCVOID data, LONG length);
    // Completes a written RIFF file's sizes and closes the file. When writing
    // failed, the sizes are those of the samples that the file kept.
    void Close();
    const std::string& GetLastMessage() const { return message; }
    LONG GetBufferSize() const { return bufferSize; }

    // Sets message to text, or to "text (ref_code:code)" for a non-zero code;
    // returns code.
    LONG ReportMessage(const char* text, LONG code);

    struct FreeFormat {
        void operator()(WAVEFORMATEX* format) const { std::free(format); }
    };

    // The caller's format buffer: the format to write, or the file's format
    // after an open for reading. Used only inside Open.
    WAVEFORMATEX* format = nullptr;
    // The PCM partner format of a non-PCM file; null without a converter.
    std::unique_ptr<WAVEFORMATEX, FreeFormat> pcmFormat;
    std::unique_ptr<CCBufferManager> converter;
    LONG sourceChunkSize = 0; // source bytes per ReadConverted
    LONG bufferSize = 2048;
    std::string message;
    LONG position = 0;   // bytes of the data region consumed
    LONG dataLength = 0; // bytes of the data region
    DWORD mode = 0;
    HMMIO file = nullptr;
    SoundFileState state = SoundFileState::Reading;
    MMCKINFO riffChunk{};
    MMCKINFO subChunk{};
    bool rawFile = false;
    // Bytes the format buffer holds. A longer fmt chunk is cut to it, with
    // cbSize cut to match; an MPEG format (30 bytes) needs at least that.
    LONG formatSize = SOUNDFILE_FORMAT_BUFFER;

private:
    bool OpenForReading(LPCVOID a, LONG b);
    bool DetectMpegStream();
    bool CreateForWriting(const char* name);
    LONG SetUpConverter(ConverterDirection direction);
    bool Fail();
    LONG ReadData(BYTE* data, LONG most);
    bool UpdateSizes();
    void RepairSizes();
    bool WriteFailed();

    std::string createdName_; // the file being written, reopened by RepairSizes
    LONG sizesEvery_ = 0;     // bytes between two UpdateSizes: a second of audio
    LONG sinceSizes_ = 0;
    bool writeFailed_ = false; // later writes are refused: the file keeps what it has
};

} // namespace WaveLibrary
