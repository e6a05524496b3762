// Recognising an MPEG audio Layer III stream, behind an ID3v2 tag or not, and
// describing it with an MPEG Layer-3 wave format. The data region is the whole
// file, tag included.
#include "wavelib/sound_file.h"

#include "mpeg_header.h"

#include <platform/mmreg.h>

#include <cstring>
#include <vector>

namespace WaveLibrary {
namespace {

constexpr LONG kSearchBytes = 24576;

} // namespace

bool CSoundFile::DetectMpegStream() {
    if (formatSize < LONG(sizeof(MPEGLAYER3WAVEFORMAT)))
        return false;
    dataLength = mmioSeek(file, 0, SEEK_END);
    if (dataLength < 0 || mmioSeek(file, 0, SEEK_SET) != 0)
        return false;
    BYTE tag[10];
    LONG got = mmioRead(file, reinterpret_cast<HPSTR>(tag), sizeof tag);
    if (got == LONG(sizeof tag) && memcmp(tag, "ID3", 3) == 0) {
        // A 28-bit size, seven bits per byte, most significant first.
        LONG size =
            (tag[6] & 0x7F) << 21 | (tag[7] & 0x7F) << 14 | (tag[8] & 0x7F) << 7 | (tag[9] & 0x7F);
        if (mmioSeek(file, size, SEEK_CUR) < 0)
            return false;
    } else if (mmioSeek(file, 0, SEEK_SET) != 0) {
        return false;
    }

    std::vector<BYTE> bytes(kSearchBytes);
    LONG count = mmioRead(file, reinterpret_cast<HPSTR>(bytes.data()), kSearchBytes);
    if (count < 0)
        return false;
    LONG at = FindFrameSync(bytes.data(), count);
    if (at < 0)
        return false;
    MpegFrameHeader header;
    memcpy(header.bytes, bytes.data() + at, sizeof header.bytes);
    auto stream = DescribeLayer3(header);
    if (!stream)
        return false;

    auto* mp3 = reinterpret_cast<MPEGLAYER3WAVEFORMAT*>(format);
    memset(mp3, 0, sizeof *mp3);
    mp3->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    mp3->wfx.nChannels = stream->channels;
    mp3->wfx.nSamplesPerSec = stream->sampleRate;
    mp3->wfx.nAvgBytesPerSec = stream->kbitPerSecond * 1000 / 8;
    mp3->wfx.nBlockAlign = 1;
    mp3->wfx.wBitsPerSample = 0;
    mp3->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    mp3->wID = MPEGLAYER3_ID_MPEG;
    mp3->fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    mp3->nBlockSize = Layer3BlockSize(stream->sampleRate, stream->kbitPerSecond);
    mp3->nFramesPerBlock = 1;
    mp3->nCodecDelay = 1393;

    if (mmioSeek(file, 0, SEEK_SET) != 0)
        return false;
    state = SoundFileState::Reading;
    return true;
}

} // namespace WaveLibrary
