// Entry points of each service while the allocations of the calling thread
// fail, each in turn: an entry point answers its documented failure and last
// error instead of letting std::bad_alloc into its C caller, leaves nothing
// open or loaded behind, and works again once it has the memory.
#include "support/test_root.h"
#include "support/wave_images.h"

#include <platform/msacm.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>

namespace {

// How many more allocations of this thread succeed; -1 for all.
thread_local int t_allocationsLeft = -1;

// Counts down and then fails: with 2 left, two calls succeed and the third throws, as does each
// one after it, because the count stays at 0. At -1 neither test applies and memory comes straight
// from malloc. A size of 0 asks for one byte, since malloc(0) may return null while operator new
// must not.
void* Allocate(std::size_t size) {
    if (t_allocationsLeft == 0)
        throw std::bad_alloc();
    if (t_allocationsLeft > 0)
        --t_allocationsLeft;
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

// While one of these lives, the allocations of this thread after the first
// `allowed` fail.
class NoMemory {
public:
    // The count belongs to the thread, so the guard limits the thread that creates it and no
    // other. Its end sets -1, not the earlier count, so guards must not be nested.
    explicit NoMemory(int allowed = 0) { t_allocationsLeft = allowed; }
    ~NoMemory() { t_allocationsLeft = -1; }
    // A copy would lift the limit when it was destroyed, while the first guard was still in scope.
    NoMemory(const NoMemory&) = delete;
    NoMemory& operator=(const NoMemory&) = delete;
};

DWORD CountUp(LPVOID) {
    return 0;
}

// One row of the table below. The call returns its handle or status as an integer, and any answer
// other than the failure value ends the row's rounds. A release undoes what such an answer opened;
// it is null where nothing has to be given back.
struct EntryPoint {
    const char* name;
    std::function<intptr_t()> call;
    intptr_t failure;
    DWORD lastError; // 0: the answer is the status, the last error is not used
    std::function<void(intptr_t)> release;
};

// The entries "." and ".." and the descriptor of the listing itself are counted too. They add the
// same amount each time, so the number is good for comparing two moments and not as an exact
// count.
int OpenDescriptors() {
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder))
            ++count;
        closedir(folder);
    }
    return count;
}

int LoadedObjects() {
    int count = 0;
    // The comma expression counts the object and then yields 0, because any other value would end
    // the walk early.
    dl_iterate_phdr(
        [](dl_phdr_info*, size_t, void* counted) { return ++*static_cast<int*>(counted), 0; },
        &count);
    return count;
}

void CloseAnswer(intptr_t handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace

// These replacements must stand outside the unnamed namespace to take the place of the global
// operators. They then serve the whole test program, so they have to act normally whenever no
// guard is alive.
void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
// Memory from Allocate comes from malloc, so each form of delete has to hand it to free; one left
// at its default might not match.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

TEST(BoundaryUnderFailingAllocation, EachEntryPointAnswersItsFailureAndRecovers) {
    // The variables used by the calls are static so that the lambdas can reach them without a
    // capture.
    static char path[512];
    static HKEY key;
    static CLSID clsid;
    static HACMSTREAM stream;
    static WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Boundary.Allocation.Class";
    // Built before any guard exists, so that the string's own allocation does not use up part of
    // the count meant for LoadLibraryA.
    static const std::string modulePath = test_support::TestDirectory() + "/modules/Counter.dll";
    static WNDCLASSA heldClass{};
    heldClass.lpfnWndProc = DefWindowProcA;
    heldClass.lpszClassName = "Boundary.Allocation.Window";
    ASSERT_NE(RegisterClassA(&heldClass), 0);
    static HWND parent = nullptr;
    parent = CreateWindowExA(0, heldClass.lpszClassName, "Parent", 0, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    // OpenEventA needs an event of this name to exist, so the handle stays open until all rows
    // have run.
    HANDLE held = CreateEventA(nullptr, TRUE, FALSE, "Boundary.Allocation.Held");
    ASSERT_TRUE(held);
    const EntryPoint entryPoints[] = {
        {"OpenEventA",
         [] { return intptr_t(OpenEventA(SYNCHRONIZE, FALSE, "Boundary.Allocation.Held")); }, 0,
         ERROR_NOT_ENOUGH_MEMORY, CloseAnswer},
        {"CreateFileMappingA named",
         [] {
             return intptr_t(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                4096, "Boundary.Allocation.Section"));
         },
         0, ERROR_NOT_ENOUGH_MEMORY, CloseAnswer},
        {"CreateEventA", [] { return intptr_t(CreateEventA(nullptr, FALSE, FALSE, nullptr)); }, 0,
         ERROR_NOT_ENOUGH_MEMORY, CloseAnswer},
        {"CreateEventA named",
         [] { return intptr_t(CreateEventA(nullptr, TRUE, FALSE, "Boundary.Allocation.Event")); },
         0, ERROR_NOT_ENOUGH_MEMORY, CloseAnswer},
        {"CreateFileMappingA",
         [] {
             return intptr_t(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                4096, nullptr));
         },
         0, ERROR_NOT_ENOUGH_MEMORY, CloseAnswer},
        {"CreateThread",
         [] { return intptr_t(CreateThread(nullptr, 0, CountUp, nullptr, 0, nullptr)); }, 0,
         ERROR_NOT_ENOUGH_MEMORY,
         [](intptr_t thread) {
             // The thread has to be finished before its handle goes, so that it is not still
             // running while later rows take their counts.
             WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
             CloseAnswer(thread);
         }},
        {"GetModuleFileNameA",
         [] { return intptr_t(GetModuleFileNameA(nullptr, path, sizeof path)); }, 0,
         ERROR_NOT_ENOUGH_MEMORY, nullptr},
        {"LoadLibraryA", [] { return intptr_t(LoadLibraryA(modulePath.c_str())); }, 0,
         ERROR_NOT_ENOUGH_MEMORY,
         [](intptr_t module) { FreeLibrary(reinterpret_cast<HMODULE>(module)); }},
        {"RegisterClassA", [] { return intptr_t(RegisterClassA(&windowClass)); }, 0,
         ERROR_NOT_ENOUGH_MEMORY,
         [](intptr_t) { UnregisterClassA(windowClass.lpszClassName, nullptr); }},
        {"CreateWindowExA",
         [] {
             return intptr_t(CreateWindowExA(0, heldClass.lpszClassName, "Boundary", 0, 0, 0, 10,
                                             10, nullptr, nullptr, nullptr, nullptr));
         },
         0, ERROR_NOT_ENOUGH_MEMORY,
         [](intptr_t window) { DestroyWindow(reinterpret_cast<HWND>(window)); }},
        {"CreateWindowExA child",
         [] {
             return intptr_t(CreateWindowExA(0, heldClass.lpszClassName, "Child", WS_CHILD, 0, 0,
                                             10, 10, parent, HMENU(7), nullptr, nullptr));
         },
         0, ERROR_NOT_ENOUGH_MEMORY,
         [](intptr_t window) { DestroyWindow(reinterpret_cast<HWND>(window)); }},
        {"PostThreadMessageA",
         [] { return intptr_t(PostThreadMessageA(GetCurrentThreadId(), WM_USER, 1, 2)); }, FALSE,
         ERROR_NOT_ENOUGH_MEMORY,
         [](intptr_t) {
             MSG message;
             // Empties the queue of this thread, so that the posted message is not left for a
             // later row.
             while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
             }
         }},
        {"RegCreateKeyExA",
         [] {
             // The answer is a status and the handle arrives through the static key, so the
             // release closes that key and ignores its argument.
             return intptr_t(RegCreateKeyExA(HKEY_CURRENT_USER,
                                             "Software\\Tests\\Boundary\\Allocation", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
         },
         ERROR_OUTOFMEMORY, 0, [](intptr_t) { RegCloseKey(key); }},
        {"acmStreamOpen",
         [] {
             WAVEFORMATEX from = wave_images::Pcm(2, 44100, 16), to = wave_images::Pcm(1, 22050, 8);
             return intptr_t(acmStreamOpen(&stream, nullptr, &from, &to, nullptr, 0, 0, 0));
         },
         MMSYSERR_NOMEM, 0, [](intptr_t) { acmStreamClose(stream, 0); }},
        {"CLSIDFromProgID",
         [] { return intptr_t(CLSIDFromProgID(u"Boundary.Allocation.Object", &clsid)); },
         E_OUTOFMEMORY, 0, nullptr},
    };
    // Each allocation of the call fails in turn, until the call has all it needs.
    // A first call with memory opens what a service keeps open (the registry's
    // database), so that any descriptor more is one left behind.
    for (const EntryPoint& entry : entryPoints) {
        if (intptr_t answer = entry.call(); answer != entry.failure && entry.release)
            entry.release(answer);
        bool succeeded = false;
        // A call that needs three allocations fails with 0, 1 and 2 allowed and gets through with
        // 3. The bound of 100 keeps a call that never recovers from looping for ever.
        for (int allowed = 0; allowed < 100; ++allowed) {
            SCOPED_TRACE(testing::Message() << entry.name << ", allocation " << allowed + 1);
            // Cleared in each round, so that an error left by the round before cannot pass for one
            // set by this call.
            SetLastError(ERROR_SUCCESS);
            int descriptors = OpenDescriptors();
            int loaded = LoadedObjects();
            intptr_t answer = 0;
            {
                // The guard covers the call alone. The checks and trace messages of the test
                // allocate as well and would throw if they ran under it.
                NoMemory failing(allowed);
                answer = entry.call();
            }
            succeeded = answer != entry.failure;
            if (succeeded) {
                if (entry.release)
                    entry.release(answer);
                break;
            }
            // Reached after a failed round only, when there is no answer to release, so both
            // counts must be back where they were before the call.
            EXPECT_EQ(OpenDescriptors(), descriptors) << "nothing it opened is left behind";
            EXPECT_EQ(LoadedObjects(), loaded) << "nothing it loaded is left behind";
            if (entry.lastError) {
                EXPECT_EQ(GetLastError(), entry.lastError);
            }
        }
        EXPECT_TRUE(succeeded) << entry.name << " works once it has the memory";
    }
    CloseHandle(held);
    // The window has to go before its class, because a class cannot be unregistered while a window
    // of it exists.
    DestroyWindow(parent);
    EXPECT_TRUE(UnregisterClassA(heldClass.lpszClassName, nullptr)) << "no window of it is left";
}

// PostQuitMessage returns nothing, so the last error is the one sign of failure its caller can
// see. The new thread has its own allocation count, so the guard inside it does not touch the
// thread that waits in join.
TEST(BoundaryUnderFailingAllocation, AnEntryPointWithoutAnswerLeavesTheLastError) {
    // A fresh thread has no message queue yet, so posting its quit makes one.
    std::thread([] {
        SetLastError(ERROR_SUCCESS);
        {
            NoMemory failing;
            PostQuitMessage(3);
        }
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
        // The same call with memory must now work, which shows that the failed attempt left the
        // thread able to build its queue.
        PostQuitMessage(3);
        MSG message{};
        // GetMessageA answers FALSE for the quit message, and wParam carries the exit code that
        // was posted.
        EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), FALSE);
        EXPECT_EQ(message.wParam, WPARAM(3));
    }).join();
}

} // namespace
