// mmioOpen: which MMIOERR_ code each failure of the operating system gives.
#include "support/process.h"
#include "support/results.h"
#include "support/test_root.h"

#include <platform/kernel.h>
#include <platform/mmio.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using test_support::InRoot;

UINT OpenError(const std::string& name, DWORD flags) {
    MMIOINFO info{};
    // A value no case expects, so a result of MMSYSERR_NOERROR shows that the open itself stored
    // it.
    info.wErrorRet = 0xFFFF;
    HMMIO file = mmioOpenA(const_cast<LPSTR>(name.c_str()), &info, flags);
    if (file)
        mmioClose(file, 0);
    return info.wErrorRet;
}

void MakeFile(const std::string& path) {
    // The temporary stream is closed at the end of the statement, so the byte is in the file
    // before a test opens it.
    std::ofstream(path) << "x";
}

TEST(MmioOpen, MapsTheOperatingSystemsErrors) {
    MakeFile(InRoot("present.wav"));
    mkdir(InRoot("folder").c_str(), 0700);
    // A file used as a folder counts as a bad path, not a missing file. The name of 300 letters is
    // longer than the 255 bytes Linux file systems commonly allow, and the last case is refused
    // for its flags although the file exists.
    struct Case {
        std::string name;
        DWORD flags;
        UINT error;
    } cases[] = {
        {InRoot("present.wav"), MMIO_READ, MMSYSERR_NOERROR},
        {InRoot("missing.wav"), MMIO_READ, MMIOERR_FILENOTFOUND},
        {"missing-here.wav", MMIO_READ, MMIOERR_FILENOTFOUND},
        {InRoot("no-folder/a.wav"), MMIO_READ, MMIOERR_PATHNOTFOUND},
        {InRoot("no-folder/a.wav"), MMIO_CREATE | MMIO_WRITE, MMIOERR_PATHNOTFOUND},
        {InRoot("present.wav/a.wav"), MMIO_READ, MMIOERR_PATHNOTFOUND},
        {InRoot("folder"), MMIO_READ, MMIOERR_ACCESSDENIED},
        {InRoot("folder"), MMIO_CREATE | MMIO_WRITE, MMIOERR_ACCESSDENIED},
        {InRoot(std::string(300, 'n')), MMIO_READ, MMIOERR_INVALIDFILE},
        {"", MMIO_READ, MMIOERR_FILENOTFOUND},
        {InRoot("present.wav"), MMIO_READ | MMIO_EXIST, MMSYSERR_INVALFLAG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 80));
        EXPECT_EQ(OpenError(c.name, c.flags), c.error);
    }
}

TEST(MmioOpen, NoPermissionIsAccessDenied) {
    std::string path = InRoot("private.wav");
    MakeFile(path);
    chmod(path.c_str(), 0600);
    // Root reads any file, so the child gives up root first.
    pid_t child = test_support::ForkChild([&] {
        // An ordinary owner could still read a file of mode 0600, so it takes its own rights away;
        // root keeps the mode and changes user instead. 98 and 99 tell a failed preparation from a
        // wrong error code, 1.
        if (geteuid() != 0 && chmod(path.c_str(), 0) != 0)
            return 98;
        if (geteuid() == 0 && setuid(65534) != 0)
            return 99;
        return OpenError(path, MMIO_READ) == MMIOERR_ACCESSDENIED ? 0 : 1;
    });
    EXPECT_EQ(test_support::WaitExit(child), 0);
}

TEST(MmioOpen, TooManyOpenFiles) {
    std::string path = InRoot("many.wav");
    MakeFile(path);
    pid_t child = test_support::ForkChild([&] {
        // dup gives the lowest free number, so all below it are in use. If it is 3, a limit of 3
        // allows just 0 to 2, and the next open fails. The limit is per process, hence the child.
        int fd = dup(0);
        rlimit limit{rlim_t(fd), rlim_t(fd)}; // every descriptor from here on is over it
        if (fd < 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 99;
        return OpenError(path, MMIO_READ) == MMIOERR_TOOMANYOPENFILES ? 0 : 1;
    });
    EXPECT_EQ(test_support::WaitExit(child), 0);
}

TEST(MmioOpen, WideNamesAreConvertedToTheAnsiCodePage) {
    std::string path = InRoot("h\xC3\xB6r.wav"); // "hör.wav" in UTF-8
    MakeFile(path);
    // The wide name holds ö as one unit, 0x00F6, and must reach the file system as the two bytes
    // C3 B6.
    std::u16string wide = u"hör.wav";
    std::string root = test_support::RootPath() + "/";
    // Widens byte by byte, which is right as long as the root's path is ASCII.
    std::u16string name(root.begin(), root.end());
    name += wide;
    MMIOINFO info{};
    HMMIO file = mmioOpenW(name.data(), &info, MMIO_READ);
    ASSERT_NE(file, nullptr) << info.wErrorRet;
    char byte = 0;
    EXPECT_EQ(mmioRead(file, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    EXPECT_MMR(mmioClose(file, 0), MMSYSERR_NOERROR);
}

TEST(MmioOpen, MemoryImagesAndUnknownProceduresAndStaleHandles) {
    char image[4] = {'a', 'b', 'c', 'd'};
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = image;
    info.cchBuffer = sizeof image;
    HMMIO file = mmioOpenA(nullptr, &info, MMIO_READ | MMIO_ALLOCBUF);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(mmioWrite(file, "z", 1), -1) << "an image opened for reading is not written";
    EXPECT_MMR(mmioClose(file, 0), MMSYSERR_NOERROR);
    // The handle is stale from here on: calls returning a result code say so, while read and seek
    // give -1.
    EXPECT_MMR(mmioClose(file, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mmioRead(file, image, 1), -1);
    EXPECT_EQ(mmioSeek(file, 0, SEEK_SET), -1);
    MMCKINFO chunk{};
    EXPECT_MMR(mmioDescend(file, &chunk, nullptr, 0), MMSYSERR_INVALHANDLE);

    // Cleared so the memory image's procedure and buffer do not carry over to this open.
    info = MMIOINFO{};
    info.fccIOProc = mmioFOURCC('Z', 'I', 'P', ' ');
    EXPECT_EQ(mmioOpenA(nullptr, &info, MMIO_READ), nullptr);
    EXPECT_MMR(info.wErrorRet, MMIOERR_INVALIDFILE);
}

} // namespace
