/*
 * Exercises the edge between C-style Win32 entry points and C++ code that may throw. One test
 * passes throwing callables to the wrappers and checks the failure value each returns, or the last
 * error it leaves behind. The other lets holders of keys, handles and descriptors go out of scope,
 * move or release, and then tries the raw value to see whether the system still knows it.
 */
#include <platform/boundary.h>
#include <platform/win32.h>

#include "support/results.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <stdexcept>

namespace {

TEST(Boundary, AnExceptionBecomesTheEntryPointsFailure) {
    auto outOfMemory = []() -> MMRESULT { throw std::bad_alloc(); };
    auto broken = []() -> MMRESULT { throw std::runtime_error("broken"); };
    EXPECT_MMR(platform::MultimediaEntry(outOfMemory), MMSYSERR_NOMEM);
    EXPECT_MMR(platform::MultimediaEntry(broken), MMSYSERR_ERROR);
    // A failure that is returned rather than thrown passes through with its own code, not replaced
    // by a general one.
    EXPECT_MMR(platform::MultimediaEntry([] { return MMRESULT(WAVERR_BADFORMAT); }),
               MMRESULT(WAVERR_BADFORMAT));
    EXPECT_EQ(platform::RegistryEntry([]() -> LSTATUS { throw std::bad_alloc(); }),
              ERROR_OUTOFMEMORY);
    EXPECT_HR(platform::ComEntry([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    EXPECT_HR(platform::ComEntry([]() -> HRESULT { throw 7; }), E_UNEXPECTED);
    EXPECT_EQ(platform::ErrorCodeEntry([]() -> DWORD { throw std::bad_alloc(); }),
              DWORD(ERROR_NOT_ENOUGH_MEMORY));

    // Cleared first, so the code read below can only come from the wrapper that caught the
    // exception.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(platform::ValueAtBoundary<BOOL>(FALSE, []() -> BOOL { throw std::bad_alloc(); }),
              FALSE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(platform::ValueAtBoundary<HANDLE>(nullptr, []() -> HANDLE { throw 7; }), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNAL_ERROR));
    // Nothing is returned here, so the last error is the only trace; it still held
    // ERROR_INTERNAL_ERROR from the call before.
    platform::CallAtBoundary([] { throw std::bad_alloc(); });
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
}

TEST(Boundary, HoldersCloseWhatTheyHoldOnce) {
    HKEY raw = nullptr;
    {
        platform::UniqueKey key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tests\\Holder", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, key.out(), nullptr),
                  ERROR_SUCCESS);
        // Kept only to probe the key after both holders are gone.
        raw = key.get();
        platform::UniqueKey moved = std::move(key);
        EXPECT_FALSE(key);
        EXPECT_EQ(moved.get(), raw);
    }
    EXPECT_EQ(RegCloseKey(raw), ERROR_INVALID_HANDLE) << "closed when the holder went";
    { platform::UniqueKey predefined(HKEY_CURRENT_USER); }
    HKEY again = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tests\\Holder", 0, KEY_READ, &again),
              ERROR_SUCCESS)
        << "a predefined key stays usable";
    RegCloseKey(again);

    HANDLE event = nullptr;
    {
        platform::UniqueHandle held(CreateEventA(nullptr, FALSE, FALSE, nullptr));
        ASSERT_TRUE(held);
        event = held.get();
    }
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    platform::UniqueHandle kept(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    HANDLE released = kept.release();
    EXPECT_FALSE(kept);
    EXPECT_TRUE(CloseHandle(released));

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    platform::UniqueFd writeEnd(ends[1]);
    { platform::UniqueFd readEnd(ends[0]); }
    // Checked before anything else opens a descriptor, since the system hands out the lowest free
    // number again.
    EXPECT_EQ(fcntl(ends[0], F_GETFD), -1) << "closed when the holder went";
    EXPECT_EQ(close(writeEnd.release()), 0) << "a released descriptor stays open";
}

} // namespace
