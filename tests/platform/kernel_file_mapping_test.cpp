/*
 * Checks shared memory sections made with CreateFileMappingA, above all how long their contents
 * live. Section creates and maps in one step and lets go of both in its destructor, so the end of
 * a scope is what drops a hold. Children made by ForkChild act as the other holder, with Gate
 * objects putting the steps of the two processes in order and WaitExit collecting the child's exit
 * code. The last test turns to requests that must be refused.
 */
#include "support/process.h"

#include <platform/win32.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>

using test_support::ForkChild;
using test_support::Gate;
using test_support::WaitExit;

namespace {

constexpr DWORD kSize = 262200; // not a multiple of the page size, as the exchange area

struct Section {
    HANDLE mapping = nullptr;
    unsigned char* bytes = nullptr;

    explicit Section(const char* name, DWORD size = kSize) {
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
        if (mapping)
            bytes =
                static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    ~Section() { Release(); }
    void Release() {
        if (bytes)
            UnmapViewOfFile(bytes);
        if (mapping)
            CloseHandle(mapping);
        bytes = nullptr;
        mapping = nullptr;
    }
    // Needs a mapped view and a section of at least kSize bytes, since it reads that many whatever
    // size the constructor was given.
    bool AllZero() const {
        for (DWORD i = 0; i < kSize; ++i)
            if (bytes[i])
                return false;
        return true;
    }
};

TEST(FileMapping, ANamedSectionIsZeroAtFirstSharedAndZeroAgainAfterAllLetGo) {
    Gate written, checked;
    pid_t child = ForkChild([&] {
        Section section("Exchange");
        if (!section.bytes || !section.AllZero())
            return 1;
        memset(section.bytes, 0xAB, kSize);
        written.Pass();
        return checked.Await() ? 0 : 2; // keep it attached until the parent looked
    });
    ASSERT_TRUE(written.Await());
    {
        Section section("Exchange");
        ASSERT_NE(section.bytes, nullptr);
        // CreateFileMappingA reports an existing name as ERROR_ALREADY_EXISTS, but the constructor
        // maps the view after it, and that call's result is what remains.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)); // the view's own status
        EXPECT_EQ(section.bytes[0], 0xAB);
        EXPECT_EQ(section.bytes[kSize - 1], 0xAB);
        section.bytes[100] = 0x01;
        // Must come before WaitExit: the child waits for this gate before it exits, so the other
        // order would have each process waiting for the other.
        checked.Pass();
        EXPECT_EQ(WaitExit(child), 0);
        // The child has let go; this process still holds the section.
        Section again("Exchange");
        // Byte 100 holds the parent's write and byte 101 the child's fill, so this open joined the
        // live section and cleared nothing.
        EXPECT_EQ(again.bytes[100], 0x01);
        EXPECT_EQ(again.bytes[101], 0xAB);
    }
    Section fresh("Exchange");
    ASSERT_NE(fresh.bytes, nullptr);
    EXPECT_TRUE(fresh.AllZero()) << "the last holder let go, so the section starts over";
}

TEST(FileMapping, ASectionOfAKilledProcessStartsOverAtZero) {
    pid_t child = ForkChild([] {
        Section section("Killed");
        memset(section.bytes, 0x55, kSize);
        // SIGKILL cannot be caught, so neither the Section destructor nor an exit handler runs in
        // the child.
        raise(SIGKILL);
        return 0;
    });
    EXPECT_EQ(WaitExit(child), 128 + SIGKILL);
    Section section("Killed");
    ASSERT_NE(section.bytes, nullptr);
    EXPECT_TRUE(section.AllZero());
}

TEST(FileMapping, AViewKeepsItsSectionAfterTheHandleIsClosed) {
    Section first("Kept");
    first.bytes[7] = 7;
    CloseHandle(first.mapping);
    // Keeps the destructor from closing the handle a second time; from here only the view holds
    // the section.
    first.mapping = nullptr;
    HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, "Kept");
    ASSERT_NE(opened, nullptr);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[7], 7);
    EXPECT_EQ(MapViewOfFile(opened, FILE_MAP_WRITE, 0, 0, 0), nullptr) << "opened for reading only";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    UnmapViewOfFile(view);
    CloseHandle(opened);
}

TEST(FileMapping, BadRequestsAreRefused) {
    struct Case {
        const char* what;
        HANDLE file;
        DWORD protect;
        DWORD size;
        DWORD error;
    } cases[] = {
        {"a file handle", reinterpret_cast<HANDLE>(0x40), PAGE_READWRITE, 4096,
         ERROR_INVALID_HANDLE},
        {"size zero", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, ERROR_INVALID_PARAMETER},
        {"bad protection", INVALID_HANDLE_VALUE, 0x40, 4096, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, 0, c.size, "Bad"), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Missing"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    Section section(nullptr, 1 << 20);
    ASSERT_NE(section.bytes, nullptr) << "an unnamed section";
    // The offset lies inside the 1 MiB section and on a 4096-byte boundary, but Win32 wants
    // multiples of the 64 KiB allocation granularity.
    EXPECT_EQ(MapViewOfFile(section.mapping, FILE_MAP_READ, 0, 4096, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MAPPED_ALIGNMENT));
    EXPECT_EQ(MapViewOfFile(section.mapping, FILE_MAP_READ, 0, 0, (1 << 20) + 1), nullptr);
    EXPECT_FALSE(UnmapViewOfFile(section.bytes + 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
}

} // namespace
