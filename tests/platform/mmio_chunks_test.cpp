// RIFF chunks through mmio: creating them with their final sizes and pad
// bytes, and finding them again in good and in damaged files.
#include "support/results.h"
#include "support/test_root.h"

#include <platform/mmio.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Four bytes, lowest first, as RIFF stores numbers: 30 becomes 1E 00 00 00. Building from a list
// of chars keeps the zero bytes.
std::string Word(DWORD value) {
    return {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

// The size is taken as given, so a damaged chunk can claim more or less than its body holds; no
// pad byte is added here.
std::string Chunk(const char* id, const std::string& body, DWORD size) {
    return std::string(id, 4) + Word(size) + body;
}

// The pad byte follows an odd body but is not counted in the size: "abc" gives size 3 and 8 + 3 +
// 1 = 12 bytes.
std::string Chunk(const char* id, const std::string& body) {
    return Chunk(id, body, DWORD(body.size())) + (body.size() % 2 ? std::string(1, '\0') : "");
}

// A memory image to navigate.
class Image {
public:
    // The open is handed a pointer into the member, not the argument, so those bytes must stay in
    // place until the handle is closed.
    explicit Image(std::string bytes) : bytes_(std::move(bytes)) {
        MMIOINFO info{};
        info.fccIOProc = FOURCC_MEM;
        info.pchBuffer = bytes_.data();
        info.cchBuffer = LONG(bytes_.size());
        file_ = mmioOpenA(nullptr, &info, MMIO_READ | MMIO_ALLOCBUF);
    }
    ~Image() { mmioClose(file_, 0); }
    HMMIO operator*() const { return file_; }

private:
    std::string bytes_;
    HMMIO file_;
};

MMRESULT FindRiff(HMMIO file, MMCKINFO& riff) {
    riff = MMCKINFO{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    return mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF);
}

// The parent must come from a successful FindRiff, since its offset and size bound the search,
// which runs forward from the current position.
MMRESULT FindChunk(HMMIO file, const MMCKINFO& parent, const char* id, MMCKINFO& chunk) {
    chunk = MMCKINFO{};
    chunk.ckid = mmioFOURCC(id[0], id[1], id[2], id[3]);
    return mmioDescend(file, &chunk, &parent, MMIO_FINDCHUNK);
}

TEST(MmioChunks, CreatedChunksGetTheirSizesAndPadBytes) {
    std::string path = test_support::RootPath() + "/chunks.wav";
    MMIOINFO info{};
    HMMIO file = mmioOpenA(path.data(), &info, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_NE(file, nullptr);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ASSERT_MMR(mmioCreateChunk(file, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
    EXPECT_EQ(riff.dwDataOffset, 8u) << "a RIFF chunk's data starts at its form type";
    MMCKINFO odd{};
    odd.ckid = mmioFOURCC('o', 'd', 'd', ' ');
    odd.cksize = 3; // as announced; the ascent keeps it since it is right
    ASSERT_MMR(mmioCreateChunk(file, &odd, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(mmioWrite(file, "abc", 3), 3);
    ASSERT_MMR(mmioAscend(file, &odd, 0), MMSYSERR_NOERROR);
    // The size stays 0 here, so the ascent has to work out the 5 and write it into the header.
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_MMR(mmioCreateChunk(file, &data, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(mmioWrite(file, "12345", 5), 5);
    ASSERT_MMR(mmioAscend(file, &data, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(data.cksize, 5u);
    ASSERT_MMR(mmioAscend(file, &riff, 0), MMSYSERR_NOERROR);
    ASSERT_MMR(mmioClose(file, 0), MMSYSERR_NOERROR);

    // 30 is 4 for the form type, 12 for the odd chunk and 14 for data, pad bytes included.
    std::string expected =
        "RIFF" + Word(30) + "WAVE" + Chunk("odd ", "abc") + Chunk("data", "12345");
    file = mmioOpenA(path.data(), &info, MMIO_READ);
    std::string written(64, '\0');
    written.resize(size_t(mmioRead(file, written.data(), 64)));
    mmioClose(file, 0);
    EXPECT_EQ(written, expected);
}

TEST(MmioChunks, FindsChunksInsideTheParentSkippingOthers) {
    std::string body = "WAVE" + Chunk("LIST", "INFOabcdefg") + Chunk("junk", "x") +
                       Chunk("fmt ", std::string(16, 'f')) + Chunk("data", "0123");
    // With their pad bytes LIST takes 20 bytes and junk 10, so the fmt header is at 12 + 20 + 10 =
    // 42. The tail chunk lies outside the RIFF, right behind its end.
    Image image(Chunk("RIFF", body) + Chunk("tail", "zz"));
    MMCKINFO riff, chunk;
    ASSERT_MMR(FindRiff(*image, riff), MMSYSERR_NOERROR);
    EXPECT_EQ(riff.cksize, body.size());
    EXPECT_EQ(riff.dwDataOffset, 8u);
    EXPECT_EQ(mmioSeek(*image, 0, SEEK_CUR), 12) << "stops behind the form type";
    ASSERT_MMR(FindChunk(*image, riff, "fmt ", chunk), MMSYSERR_NOERROR);
    EXPECT_EQ(chunk.cksize, 16u);
    EXPECT_EQ(mmioSeek(*image, 0, SEEK_CUR), LONG(chunk.dwDataOffset));
    // Descending left the position at the chunk's data; without this ascent the next search would
    // take the sixteen f bytes for headers.
    ASSERT_MMR(mmioAscend(*image, &chunk, 0), MMSYSERR_NOERROR);
    ASSERT_MMR(FindChunk(*image, riff, "data", chunk), MMSYSERR_NOERROR);
    char bytes[4];
    EXPECT_EQ(mmioRead(*image, bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "0123");
    // Reading data ended at 74 + 4 = 78, where the tail header starts and the parent, 8 + 70,
    // ends.
    EXPECT_MMR(FindChunk(*image, riff, "tail", chunk), MMIOERR_CHUNKNOTFOUND)
        << "the search ends with the parent";
}

TEST(MmioChunks, DamagedFilesEndTheSearch) {
    // The huge sizes would make 32-bit sums wrap: junk's data starts at 20, and 20 + 0xFFFFFFF0
    // gives 4, sending a search backwards. In "parent too small" a fmt chunk does exist, but at
    // 12, where the parent's 8 + 4 ends.
    struct Case {
        const char* name;
        std::string image;
    } cases[] = {
        {"empty", ""},
        {"truncated header", "RIFF\x10\0"},
        {"no form type", "RIFF" + Word(4)},
        {"other form", Chunk("RIFF", "AVI junk")},
        {"size beyond the end", Chunk("RIFF", "WAVE" + Chunk("junk", "", 0xFFFFFFF0u))},
        {"size beyond a LONG", Chunk("RIFF", "WAVE" + Chunk("junk", "", 0xFFFFFFFFu))},
        {"parent too small", Chunk("RIFF", "WAVE", 4) + Chunk("fmt ", "x")},
        {"truncated child", Chunk("RIFF", "WAVEfm")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(c.image);
        MMCKINFO riff, chunk;
        MMRESULT result = FindRiff(*image, riff);
        // Some images fail at the RIFF search and others at the search for fmt; both must give the
        // same code.
        if (result == MMSYSERR_NOERROR)
            result = FindChunk(*image, riff, "fmt ", chunk);
        EXPECT_MMR(result, MMIOERR_CHUNKNOTFOUND);
    }
}

} // namespace
