/*
 * Loads small test modules from disk and follows what the loader does with them through the debug
 * log, where they report their attach and detach. Reading the log doesn't empty it, so later
 * checks in a test compare everything written since its start, and those that compare the whole
 * text need it to begin empty. The tests cover reference counts, dependencies, lookup of modules
 * and exports, and refusals, down to files cut short that must fail with an error instead of
 * ending the process.
 */
#include "support/test_root.h"

#include <platform/win32.h>

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <string>

using test_support::ReadDebugLog;

namespace {

std::string ModulePath(const char* file) {
    return test_support::TestDirectory() + "/modules/" + file;
}

TEST(Modules, AttachOnceDetachAtTheLastFree) {
    // The three loads below, two by path and one by bare name, take three references;
    // GetModuleHandleA takes none. Two frees therefore leave the module attached, and the third
    // detaches it.
    std::string path = ModulePath("Counter.dll");
    HMODULE first = LoadLibraryA(path.c_str());
    ASSERT_NE(first, nullptr) << GetLastError();
    HMODULE second = LoadLibraryA(path.c_str());
    EXPECT_EQ(first, second);
    EXPECT_EQ(GetModuleHandleA("COUNTER"), first) << "by name, any case, .dll implied";
    EXPECT_EQ(LoadLibraryA("counter.DLL"), first) << "a loaded module is found by name";
    EXPECT_EQ(ReadDebugLog(), "Counter attach\n");
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(ReadDebugLog(), "Counter attach\n");
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(ReadDebugLog(), "Counter attach\nCounter detach\n");
    EXPECT_EQ(GetModuleHandleA("Counter.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    // The handle went stale with the last free, so one free too many is reported as a failure.
    EXPECT_FALSE(FreeLibrary(first));
}

TEST(Modules, ARefusedAttachFailsTheLoadAfterTheDetach) {
    // Cleared so that the code read after the load is known to come from it.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(ModulePath("Refuser.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
    // The detach is still delivered after a refusal, so a module can undo whatever its attach had
    // begun.
    EXPECT_EQ(ReadDebugLog(), "Refuser attach\nRefuser detach\n");
    EXPECT_EQ(GetModuleHandleA("Refuser.dll"), nullptr);
}

TEST(Modules, AModuleLinkedAgainstAnotherAttachesItOnce) {
    HMODULE dependent = LoadLibraryA(ModulePath("Dependent.dll").c_str());
    ASSERT_NE(dependent, nullptr);
    EXPECT_EQ(ReadDebugLog(), "Counter attach\nDependent attach\n");
    HMODULE counter = GetModuleHandleA("Counter.dll");
    ASSERT_NE(counter, nullptr);
    // This takes a reference of its own on the module that came in as a dependency, without a
    // second attach; the first FreeLibrary below gives it back.
    EXPECT_EQ(LoadLibraryA(ModulePath("Counter.dll").c_str()), counter);
    EXPECT_EQ(ReadDebugLog(), "Counter attach\nDependent attach\n");

    // Exports are looked up in the module itself, never in what it links against.
    EXPECT_NE(GetProcAddress(dependent, "DependentFunction"), nullptr);
    EXPECT_EQ(GetProcAddress(dependent, "CounterFunction"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    auto function = reinterpret_cast<int (*)()>(GetProcAddress(counter, "CounterFunction"));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function(), 42);

    // Counter survives this free because Dependent still needs it. It goes only after Dependent
    // has detached, so the dependent's detach can still call into it.
    FreeLibrary(counter);
    FreeLibrary(dependent);
    EXPECT_EQ(ReadDebugLog(),
              "Counter attach\nDependent attach\nDependent detach\nCounter detach\n");
}

TEST(Modules, ProgramAndPlatformModules) {
    HMODULE program = GetModuleHandleA(nullptr);
    ASSERT_NE(program, nullptr);
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    char self[PATH_MAX];
    ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self);
    ASSERT_GT(selfLength, 0);
    // readlink writes no terminator, so both strings are built from their returned lengths.
    EXPECT_EQ(std::string(path, length), std::string(self, size_t(selfLength)));
    EXPECT_EQ(GetModuleFileNameA(program, path, sizeof path), length);

    char cut[8];
    // A cut name returns the full buffer size, 8, where success returns the length without the
    // terminator. The buffer then holds 7 characters and a terminator.
    EXPECT_EQ(GetModuleFileNameA(nullptr, cut, sizeof cut), DWORD(sizeof cut));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(cut), std::string(self, sizeof cut - 1));

    HMODULE kernel = GetModuleHandleA("KERNEL32");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(LoadLibraryA("kernel32.dll"), kernel);
    // The export must be the very function this program is linked to, not a second copy or a
    // forwarding stub.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel, "GetTickCount")),
              reinterpret_cast<void*>(&GetTickCount));
    EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
}

TEST(Modules, MissingModulesAndBadHandles) {
    EXPECT_EQ(LoadLibraryA("NoSuchModule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryA(ModulePath("Missing.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    std::string notAModule = test_support::RootPath() + "/text.dll";
    FILE* file = fopen(notAModule.c_str(), "w");
    fputs("not a module", file);
    fclose(file);
    EXPECT_EQ(LoadLibraryA(notAModule.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_EXE_FORMAT));
    // A made-up handle has to be looked up rather than followed as a pointer, which could crash
    // here.
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x1000), "x"), nullptr);
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x1000), nullptr, 0), 0u);
}

// A module cut short (a broken copy, a full disk) is refused with a reason
// instead of being mapped, which would end the process with SIGBUS when the
// missing pages are touched.
TEST(Modules, ATruncatedModuleIsRefusedBeforeItIsMapped) {
    std::string whole = test_support::ReadFile(ModulePath("Counter.dll"));
    ASSERT_GE(whole.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    // Copied out, here and for the segments, because the bytes of a string needn't be aligned for
    // these structures.
    memcpy(&header, whole.data(), sizeof header);
    // Found as the largest file offset plus file size over the loadable segments: one at offset
    // 12288 with 512 bytes would put the end at 12800.
    size_t segmentsEnd = 0; // what the dynamic linker maps; the section table lies behind
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        memcpy(&segment, whole.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD)
            segmentsEnd = std::max<size_t>(segmentsEnd, segment.p_offset + segment.p_filesz);
    }
    // Ensures that 4096 is no more than half the mapped part, so all three cuts below fall short
    // of its end.
    ASSERT_GT(segmentsEnd, 8192u);
    // The length in the name gives different cuts different files. The stream is a temporary,
    // closed at the end of its statement, so the copy is fully written before its path is
    // returned.
    auto cutCopy = [&](size_t keep) {
        std::string path = test_support::InRoot("Cut" + std::to_string(keep) + ".dll");
        std::ofstream(path, std::ios::binary) << whole.substr(0, keep);
        return path;
    };
    // The last length lacks a single byte, which pins the limit from below; the load after the
    // loop pins it from above with exactly segmentsEnd bytes.
    for (size_t keep : {size_t(4096), segmentsEnd / 2, segmentsEnd - 1}) {
        SCOPED_TRACE(keep);
        std::string path = cutCopy(keep);
        EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_EXE_FORMAT));
        EXPECT_NE(ReadDebugLog().find("LoadLibrary: " + path + ": truncated, " +
                                      std::to_string(keep) + " bytes where its segments need"),
                  std::string::npos);
    }
    HMODULE stripped = LoadLibraryA(cutCopy(segmentsEnd).c_str());
    EXPECT_NE(stripped, nullptr) << "only the sections, which are not mapped, are missing";
    FreeLibrary(stripped);

    // A whole module whose dependency beside it is cut short: the dependency
    // would be mapped with it.
    std::string folder = test_support::InRoot("beside");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::ofstream(folder + "/Dependent.dll", std::ios::binary)
        << test_support::ReadFile(ModulePath("Dependent.dll"));
    std::ofstream(folder + "/Counter.dll", std::ios::binary) << whole.substr(0, 4096);
    EXPECT_EQ(LoadLibraryA((folder + "/Dependent.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_EXE_FORMAT));
    // The reason must name the dependency, not the module that was asked for, since that one is
    // whole.
    EXPECT_NE(ReadDebugLog().find("LoadLibrary: " + folder + "/Counter.dll: truncated, 4096 bytes"),
              std::string::npos);
}

} // namespace
