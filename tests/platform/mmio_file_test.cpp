// Buffered transfers and seeks of mmio files and memory images, checked
// against a plain string that models the file.
#include "support/results.h"
#include "support/test_root.h"

#include <platform/mmio.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

std::string FileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Layout {
    const char* name;
    DWORD flags;
    LONG buffer; // cchBuffer given to mmioOpen
};

// GoogleTest finds this through the argument's namespace; a failure then shows the layout's name
// instead of its raw bytes.
void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

class MmioBuffering : public testing::TestWithParam<Layout> {};

// Random writes, reads and seeks of sizes around the buffer's, the way chunk
// code mixes them; every read must see what the model holds.
TEST_P(MmioBuffering, TransfersMatchAModelOfTheFile) {
    std::string path = test_support::RootPath() + "/model.bin";
    MMIOINFO info{};
    info.cchBuffer = GetParam().buffer;
    HMMIO file = mmioOpenA(path.data(), &info, MMIO_CREATE | MMIO_READWRITE | GetParam().flags);
    ASSERT_NE(file, nullptr) << info.wErrorRet;

    std::string model;
    size_t at = 0;
    // The fixed seed repeats the same steps on every run, so the step number in a failure can be
    // reached again.
    std::mt19937 random(7);
    // About a third of the sizes go up to 39, the others up to 8, so transfers fall short of, fill
    // and exceed the 7 and 12 byte buffers; 0 occurs too.
    auto size = [&] { return LONG(random() % 3 == 0 ? random() % 40 : random() % 9); };
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        switch (random() % 4) {
        case 0: { // write
            std::string bytes(size_t(size()), char('a' + step % 26));
            ASSERT_EQ(mmioWrite(file, bytes.data(), LONG(bytes.size())), LONG(bytes.size()));
            // A write behind the end fills the gap with zeros: with 10 bytes held and at = 15,
            // three new bytes make the model 18 long, zeros at 10 to 14.
            if (model.size() < at + bytes.size())
                model.resize(at + bytes.size(), '\0');
            model.replace(at, bytes.size(), bytes);
            at += bytes.size();
            break;
        }
        case 1: { // read
            std::string bytes(size_t(size()), '?');
            LONG got = mmioRead(file, bytes.data(), LONG(bytes.size()));
            // The test against the end keeps the unsigned subtraction from wrapping. With 10 bytes
            // held, 5 wanted at 8 give 2, and at 12 they give 0.
            size_t expected = at < model.size() ? std::min(bytes.size(), model.size() - at) : 0;
            ASSERT_EQ(got, LONG(expected));
            if (expected) {
                ASSERT_EQ(bytes.substr(0, expected), model.substr(at, expected));
            }
            at += expected;
            break;
        }
        case 2: { // seek, sometimes past the end (writes there leave zeros between)
            // Reaches up to 19 bytes past the end; the 20 also keeps the divisor from being 0
            // while the model is empty.
            LONG target = LONG(random() % (model.size() + 20));
            ASSERT_EQ(mmioSeek(file, target, SEEK_SET), target);
            at = size_t(target);
            break;
        }
        default: { // relative and end-relative seeks
            if (random() % 2) {
                ASSERT_EQ(mmioSeek(file, 0, SEEK_END), LONG(model.size()));
                MMIOINFO now{};
                ASSERT_MMR(mmioGetInfo(file, &now, 0), MMSYSERR_NOERROR);
                ASSERT_EQ(now.lDiskOffset, LONG(model.size())) << "the size after seeking the end";
                at = model.size();
            } else {
                // At most the current position, so the seek cannot go before the start. Adding the
                // negative value as size_t wraps round to the right result: 10 and -3 give 7.
                LONG back = -LONG(std::min<size_t>(at, random() % 30));
                ASSERT_EQ(mmioSeek(file, back, SEEK_CUR), LONG(at) + back);
                at += size_t(back);
            }
            break;
        }
        }
    }
    EXPECT_EQ(mmioSeek(file, -1, SEEK_SET), -1);
    EXPECT_EQ(mmioSeek(file, 0, 7), -1);
    // Closing writes out what is still buffered, so the file is compared only after it.
    ASSERT_MMR(mmioClose(file, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(FileContents(path), model);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MmioBuffering,
                         testing::Values(Layout{"Unbuffered", 0, 0},
                                         Layout{"DefaultBuffer", MMIO_ALLOCBUF, 0},
                                         Layout{"TinyBuffer", MMIO_ALLOCBUF, 7},
                                         Layout{"ChunkSizedBuffer", MMIO_ALLOCBUF, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MmioMemory, ReadsSeeksAndWritesInsideTheImage) {
    char image[10] = "012345678";
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = image;
    // The terminator at index 9 stays outside the image, so the array can be read as a C string at
    // the end.
    info.cchBuffer = 9;
    HMMIO file = mmioOpenA(nullptr, &info, MMIO_READWRITE);
    ASSERT_NE(file, nullptr);
    char got[16] = {};
    EXPECT_EQ(mmioRead(file, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "0123");
    // Reads and writes share one position: after four bytes read, these land at 4 and 5.
    EXPECT_EQ(mmioWrite(file, "ab", 2), 2);
    EXPECT_EQ(mmioSeek(file, 0, SEEK_END), 9);
    MMIOINFO now{};
    ASSERT_MMR(mmioGetInfo(file, &now, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(now.lDiskOffset, 9);
    EXPECT_EQ(now.fccIOProc, FOURCC_MEM);
    EXPECT_EQ(mmioWrite(file, "z", 1), 0) << "an image never grows";
    EXPECT_EQ(mmioSeek(file, 20, SEEK_SET), 20);
    EXPECT_EQ(mmioRead(file, got, 4), 0);
    // 9 - 3 = 6, so of the 16 bytes asked for next, three are left to read.
    EXPECT_EQ(mmioSeek(file, -3, SEEK_END), 6);
    EXPECT_EQ(mmioRead(file, got, 16), 3);
    EXPECT_EQ(std::string(image), "0123ab678");
    EXPECT_MMR(mmioClose(file, 0), MMSYSERR_NOERROR);
}

} // namespace
