// The kernel services a fault report uses: module snapshots, reads and
// queries of the process's memory, and files by handle.
#include "support/process.h"
#include "support/test_root.h"

#include <platform/tlhelp32.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Copies the module list of this process, since process id 0 means the caller. The last error is
// read straight after the walk, before CloseHandle can change it, and must say that the list ran
// out rather than that a step failed.
std::vector<MODULEENTRY32> Modules() {
    std::vector<MODULEENTRY32> modules;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
    MODULEENTRY32 entry{};
    // The size must be set before the first call, which refuses a structure that is too small.
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
        modules.push_back(entry);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(CloseHandle(snapshot));
    return modules;
}

// Finds the module whose address range contains the address, or null. The pointer leads into the
// caller's vector, so it lasts only while that vector lives unchanged. The unsigned subtraction
// tests both ends at once: with base 0x1000 and size 0x200, address 0x11FF gives 0x1FF and is
// inside, 0x1200 gives 0x200 and is outside, and 0x0FFF wraps to a huge number and is outside too.
const MODULEENTRY32* Holding(const std::vector<MODULEENTRY32>& modules, const void* address) {
    for (const MODULEENTRY32& module : modules)
        if (uintptr_t(address) - uintptr_t(module.modBaseAddr) < module.modBaseSize)
            return &module;
    return nullptr;
}

TEST(ModuleSnapshot, ListsTheProgramAndItsLibrariesWithTheirExtents) {
    std::vector<MODULEENTRY32> modules = Modules();
    char self[PATH_MAX] = {};
    // readlink adds no terminating zero; the byte held back from its size keeps the zero from the
    // initializer.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const MODULEENTRY32* program = Holding(modules, reinterpret_cast<void*>(&Modules));
    ASSERT_NE(program, nullptr);
    EXPECT_STREQ(program->szExePath, self);
    EXPECT_STREQ(program->szModule, strrchr(self, '/') + 1);
    // The address of a platform function leads to the library that contains it, as the address of
    // Modules led to the program above.
    const MODULEENTRY32* platform = Holding(modules, reinterpret_cast<void*>(&GetLastError));
    ASSERT_NE(platform, nullptr);
    EXPECT_STREQ(platform->szModule, "libplatform.so");
    // Asking for KERNEL32 by name must give the same handle as the snapshot lists for the platform
    // library.
    EXPECT_EQ(platform->hModule, GetModuleHandleA("KERNEL32"));
    EXPECT_EQ(Holding(modules, nullptr), nullptr);
}

TEST(ModuleSnapshot, RefusesOtherProcessesAndBadHandles) {
    // The id after our own belongs to some other process or to none; either way it is not the
    // caller, and the snapshot is refused.
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, DWORD(getpid()) + 1),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateToolhelp32Snapshot(0, 0), INVALID_HANDLE_VALUE);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    MODULEENTRY32 entry{};
    // One byte too small is enough to be refused, and the error must name the size rather than the
    // handle.
    entry.dwSize = sizeof entry - 1;
    EXPECT_FALSE(Module32First(snapshot, &entry));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(CloseHandle(snapshot));
    // Closed: the handle names nothing any more, not even after a new snapshot.
    HANDLE next = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    // With the size valid again, the closed handle is the only reason left for the next call to
    // fail.
    entry.dwSize = sizeof entry;
    EXPECT_FALSE(Module32First(snapshot, &entry));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(snapshot));
    EXPECT_TRUE(CloseHandle(next));
}

// Two pages: the first readable and filled, the second inaccessible.
struct PageAndHole {
    // Declared before memory because members are initialized in declaration order and the mmap
    // size below uses it.
    size_t page = size_t(getpagesize());
    uint8_t* memory = static_cast<uint8_t*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    PageAndHole() {
        // The fill differs from the zeros that the tests' buffers start with, so a byte that was
        // not copied shows.
        memset(memory, 0x5A, page);
        mprotect(memory + page, page, PROT_NONE);
    }
    ~PageAndHole() { munmap(memory, 2 * page); }
};

TEST(OwnMemory, ReadsWhatIsReadableAndNeverFaults) {
    PageAndHole area;
    uint8_t buffer[32] = {};
    SIZE_T got = 0;
    EXPECT_TRUE(ReadProcessMemory(GetCurrentProcess(), area.memory, buffer, 16, &got));
    EXPECT_EQ(got, 16u);
    EXPECT_EQ(buffer[15], 0x5A);
    // Across into the hole: the readable part, told as a partial copy.
    EXPECT_FALSE(
        ReadProcessMemory(GetCurrentProcess(), area.memory + area.page - 8, buffer, 32, &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PARTIAL_COPY));
    // The read starts 8 bytes before the hole, so of the 32 bytes asked for only 8 can be copied.
    EXPECT_EQ(got, 8u);
    for (const void* unreadable :
         {static_cast<const void*>(area.memory + area.page), static_cast<const void*>(nullptr)}) {
        EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), unreadable, buffer, 8, &got));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS));
        // On the first pass got still holds 8 from the partial read, so a zero here shows that a
        // failed read writes the count as well.
        EXPECT_EQ(got, 0u);
    }
}

// Where the kernel's cross-process read is not allowed (some containers
// refuse it), reads go through a pipe and still never fault.
TEST(OwnMemory, ReadsThroughAPipeWhereTheDirectCallIsRefused) {
    PageAndHole area;
    // A seccomp filter cannot be removed once installed, so it goes into a child and the other
    // tests keep the direct call. Failures come back as exit codes: 3 for the filter, 4 for the
    // full read, 5 for the partial read and 6 for the unreadable page.
    pid_t child = test_support::ForkChild([&] {
        // Loads the system call number and compares it with process_vm_readv. A match jumps 0
        // instructions ahead, to the return that fails the call with EPERM; anything else skips 1
        // and is allowed.
        sock_filter program[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog filter{sizeof program / sizeof program[0], program};
        // Without special rights, a process may install a filter only after giving up the chance
        // to gain new privileges, so this call has to come first.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
            return 3;
        uint8_t buffer[32] = {};
        SIZE_T got = 0;
        if (!ReadProcessMemory(GetCurrentProcess(), area.memory, buffer, 16, &got) || got != 16 ||
            buffer[15] != 0x5A)
            return 4;
        if (ReadProcessMemory(GetCurrentProcess(), area.memory + area.page - 8, buffer, 32, &got) ||
            got != 8 || GetLastError() != ERROR_PARTIAL_COPY)
            return 5;
        if (ReadProcessMemory(GetCurrentProcess(), area.memory + area.page, buffer, 8, &got) ||
            got != 0 || GetLastError() != ERROR_NOACCESS)
            return 6;
        return 0;
    });
    EXPECT_EQ(test_support::WaitExit(child), 0);
}

TEST(OwnMemory, QueryTellsProtectionAndKind) {
    PageAndHole area;
    MEMORY_BASIC_INFORMATION info{};
    // The address of a function lies in the program's own mapped code, hence executable, readable
    // and of image type.
    ASSERT_EQ(VirtualQuery(reinterpret_cast<void*>(&Modules), &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.Protect, PAGE_EXECUTE_READ);
    EXPECT_EQ(info.Type, MEM_IMAGE);
    ASSERT_EQ(VirtualQuery(area.memory, &info, sizeof info), sizeof info);
    // The region may begin lower: the system joins neighbours of the same kind.
    EXPECT_LE(static_cast<uint8_t*>(info.BaseAddress), area.memory);
    // The end can be checked exactly although the start cannot: the next page has another
    // protection, so the region must stop there.
    EXPECT_EQ(static_cast<uint8_t*>(info.BaseAddress) + info.RegionSize, area.memory + area.page);
    EXPECT_EQ(info.Protect, PAGE_READWRITE);
    EXPECT_EQ(info.Type, MEM_PRIVATE);
    // One byte into the page, so the query is also tried with an address that is not page-aligned.
    ASSERT_EQ(VirtualQuery(area.memory + area.page + 1, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.Protect, PAGE_NOACCESS);
    ASSERT_EQ(VirtualQuery(nullptr, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, MEM_FREE);
    // A result of zero means failure; here the structure is said to be one byte too small.
    EXPECT_EQ(VirtualQuery(nullptr, &info, sizeof info - 1), 0u);
}

std::string Contents(const std::string& path) {
    return test_support::ReadFile(path);
}

TEST(Files, CreateAlwaysMakesAnOwnerOnlyFileAnewAndNeverWritesThrough) {
    const std::string path = test_support::InRoot("made.bin");
    const std::string other = test_support::InRoot("other.bin");
    { std::ofstream(other) << "keep"; }
    // The path starts as a link to the other file. Opening through it would empty that file and
    // write "new" there, which the check for "keep" would show.
    ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    EXPECT_TRUE(WriteFile(file, "new", 3, &wrote, nullptr));
    EXPECT_EQ(wrote, 3u);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(Contents(path), "new");
    EXPECT_EQ(Contents(other), "keep");
    struct stat status {};
    // lstat looks at the path itself, where stat would follow a link, so this proves the link was
    // replaced by a regular file.
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(Files, AppendingOpeningAndTheirErrors) {
    const std::string path = test_support::InRoot("log.txt");
    // The first pass creates the file and the second finds it there. Each writes 3 letters and a
    // zero, 4 bytes, so the second piece must land at offset 4.
    for (const char* piece : {"one", "two"}) {
        HANDLE log = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(log, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(WriteFile(log, piece, 4, nullptr, nullptr)); // with its zero byte
        CloseHandle(log);
    }
    // The length is given because a string built from the literal alone would end at the first
    // zero, after "one".
    EXPECT_EQ(Contents(path), std::string("one\0two\0", 8));
    HANDLE reading = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    char back[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(reading, back, sizeof back, &got, nullptr));
    EXPECT_EQ(got, 8u);
    // The handle was opened for reading only, so writing through it must fail.
    EXPECT_FALSE(WriteFile(reading, "x", 1, nullptr, nullptr));
    CloseHandle(reading);

    EXPECT_EQ(CreateFileA(test_support::InRoot("missing").c_str(), GENERIC_READ, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // A directory exists but cannot be opened as a file this way, so the error differs from that
    // of a missing path.
    EXPECT_EQ(CreateFileA(test_support::RootPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // The process handle is a valid handle, but not one for a file.
    EXPECT_FALSE(WriteFile(GetCurrentProcess(), "x", 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(Files, TimesAndTheirConversion) {
    const std::string path = test_support::InRoot("dated");
    { std::ofstream(path) << "x"; }
    timespec times[2] = {{1798204122, 0}, {1798204122, 0}}; // 2026-12-25 13:08:42 UTC
    // Sets both the access and the modification time; the latter is what GetFileTime returns in
    // its last argument.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    FILETIME written{};
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
    SYSTEMTIME date{};
    ASSERT_TRUE(FileTimeToSystemTime(&written, &date));
    EXPECT_EQ(date.wYear, 2026);
    EXPECT_EQ(date.wMonth, 12);
    EXPECT_EQ(date.wDay, 25);
    // Weekdays count from Sunday as 0.
    EXPECT_EQ(date.wDayOfWeek, 5); // a Friday
    EXPECT_EQ(date.wHour, 13);
    EXPECT_EQ(date.wMinute, 8);
    EXPECT_EQ(date.wSecond, 42);
    // A FILETIME counts steps of 100 nanoseconds from the start of 1601, so zero is the earliest
    // date it can hold.
    const FILETIME first{0, 0}; // 1601-01-01, a Monday
    ASSERT_TRUE(FileTimeToSystemTime(&first, &date));
    EXPECT_EQ(date.wYear, 1601);
    EXPECT_EQ(date.wMonth, 1);
    EXPECT_EQ(date.wDay, 1);
    EXPECT_EQ(date.wDayOfWeek, 1);
    // Local time is the zone's offset from UTC, as the C library tells it.
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&written, &local));
    time_t when = 1798204122;
    tm zone{};
    localtime_r(&when, &zone);
    // Each time is joined from its two 32-bit halves. The unsigned difference wraps for zones west
    // of UTC, and the cast turns it back into a negative number.
    int64_t shift = int64_t((uint64_t(local.dwHighDateTime) << 32 | local.dwLowDateTime) -
                            (uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime));
    // A second has 10,000,000 steps of 100 nanoseconds: an offset of 3600 seconds gives
    // 36,000,000,000, and one of -3600 the same with a minus sign.
    EXPECT_EQ(shift, int64_t(zone.tm_gmtoff) * 10000000);
}

} // namespace
