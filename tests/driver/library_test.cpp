#include "support/process.h"
#include "support/results.h"
#include "support/test_root.h"

#include <morlenk/exchange_area.h>
#include <platform/config.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;
using morlenk::ExchangeArea;
using morlenk::InChannel;
using morlenk::OutChannel;

namespace {

struct FakeCall {
    UINT device, message;
    DWORD_PTR instance, p1, p2;
};

// Makes the root's system directory hold the driver library and, unless
// variant is empty, one of the fake real drivers.
void UseSystem(const std::string& variant) {
    fs::path folder = test_support::RootPath() + "/system-" + (variant.empty() ? "none" : variant);
    fs::create_directories(folder);
    fs::create_symlink(test_support::SystemDirectory() + "/Morlenk.dll", folder / "Morlenk.dll");
    if (!variant.empty())
        fs::create_symlink(test_support::TestDirectory() + "/fake_systems/" + variant +
                               "/wdmaud.drv",
                           folder / "wdmaud.drv");
    ASSERT_TRUE(platform::config::Set("system.directory", folder.string()));
}

template <class T> T Export(HMODULE module, const char* name) {
    auto address = reinterpret_cast<T>(GetProcAddress(module, name));
    EXPECT_NE(address, nullptr) << name;
    return address;
}

TEST(DriverLoad, RefusesWinlogonInAnyLetterCaseOnly) {
    UseSystem("full");
    struct Case {
        const char* program;
        int exitCode;
    } cases[] = {
        {"winlogon.exe", 1},     {"WINLOGON.EXE", 1},   {"WinLogon.Exe", 1}, {"winlogon.exe2", 0},
        {"winlogon.exe.bak", 0}, {"mywinlogon.exe", 0}, {"driver_probe", 0},
    };
    fs::path apps = test_support::RootPath() + "/apps";
    fs::create_directories(apps);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        fs::path program = apps / c.program;
        fs::copy_file(test_support::TestDirectory() + "/driver_probe", program);
        test_support::RunResult result = test_support::Run(program.string(), {});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    }
}

TEST(DriverLoad, RefusesWithoutTheRealDriverAndLeavesNothingBehind) {
    UseSystem("");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("Morlenk.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(GetModuleHandleA("Morlenk.dll"), nullptr);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Morlenk.ExchangeArea"), nullptr);
}

TEST(DriverEntry, DriverProcAnswers) {
    UseSystem("full");
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    ASSERT_NE(driver, nullptr);
    auto driverProc = Export<DRIVERPROC>(driver, "DriverProc");
    struct Case {
        UINT message;
        LRESULT result;
    } cases[] = {
        {DRV_LOAD, 1},      {DRV_ENABLE, 1},  {DRV_OPEN, 1},   {DRV_QUERYCONFIGURE, 1},
        {DRV_CONFIGURE, 1}, {DRV_INSTALL, 2}, {DRV_REMOVE, 2}, {DRV_CLOSE, 1},
        {DRV_DISABLE, 1},   {DRV_FREE, 1},    {DRVM_INIT, 1},  {0x4321, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(driverProc(0, nullptr, c.message, 0, 0), c.result) << c.message;
}

TEST(DriverEntry, MixerMessagesReachTheRealDriverUnchanged) {
    UseSystem("full");
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    ASSERT_NE(driver, nullptr);
    HMODULE real = GetModuleHandleA("wdmaud.drv");
    ASSERT_NE(real, nullptr);
    auto mixer = Export<DRIVERMESSAGEPROC>(driver, "mxdMessage");
    auto realMixer = Export<DRIVERMESSAGEPROC>(real, "mxdMessage");
    auto lastCall = Export<const FakeCall* (*)(int)>(real, "FakeLastCall");
    std::mt19937_64 random(7);
    for (UINT message = 0; message < 130; ++message) {
        SCOPED_TRACE(message);
        UINT device = UINT(random() % 4);
        DWORD_PTR instance = random(), p1 = random(), p2 = random();
        DWORD answer = mixer(device, message, instance, p1, p2);
        const FakeCall seen = *lastCall(2);
        EXPECT_EQ(answer, realMixer(device, message, instance, p1, p2));
        EXPECT_EQ(seen.device, device);
        EXPECT_EQ(seen.message, message);
        EXPECT_EQ(seen.instance, instance);
        EXPECT_EQ(seen.p1, p1);
        EXPECT_EQ(seen.p2, p2);
    }
}

TEST(DriverEntry, AMissingRealEntryPointAnswersNotSupported) {
    UseSystem("bare");
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    ASSERT_NE(driver, nullptr) << "a real driver without entry points still loads";
    auto mixer = Export<DRIVERMESSAGEPROC>(driver, "mxdMessage");
    EXPECT_EQ(mixer(0, MXDM_GETNUMDEVS, 0, 0, 0), 0u) << "no mixer devices";
    EXPECT_MMR(mixer(0, MXDM_GETDEVCAPS, 0, 0, 0), MMSYSERR_NOTSUPPORTED);
    EXPECT_MMR(mixer(0, MXDM_OPEN, 0, 0, 0), MMSYSERR_NOTSUPPORTED);
}

using GetSharePointerProc = void (*)(OutChannel**, InChannel**);

TEST(ExchangeArea, IsHandedOutAndSharedByEveryProcess) {
    UseSystem("full");
    test_support::Gate written, read;
    pid_t child = test_support::ForkChild([&] {
        HMODULE driver = LoadLibraryA("Morlenk.DLL");
        if (!driver)
            return 1;
        OutChannel* out = nullptr;
        reinterpret_cast<GetSharePointerProc>(GetProcAddress(driver, "GetSharePointer"))(&out,
                                                                                         nullptr);
        if (!out || out->header.lastMessage != 0 || out->ring[morlenk::BUFFER_SIZE - 1] != 0)
            return 2; // zero at first
        out->ring[5] = 0x5A;
        written.Pass();
        return read.Await() ? 0 : 3;
    });
    ASSERT_TRUE(written.Await());
    HMODULE driver = LoadLibraryA("Morlenk.DLL");
    ASSERT_NE(driver, nullptr);
    auto getSharePointer = Export<GetSharePointerProc>(driver, "GetSharePointer");
    getSharePointer(nullptr, nullptr);
    OutChannel* out = nullptr;
    InChannel* in = reinterpret_cast<InChannel*>(1);
    getSharePointer(&out, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(in, reinterpret_cast<InChannel*>(1)) << "the missing slot is left alone";
    getSharePointer(nullptr, &in);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(in) - reinterpret_cast<uint8_t*>(out), 0x20018);
    EXPECT_EQ(out->ring[5], 0x5A) << "the other process's bytes";
    read.Pass();
    EXPECT_EQ(test_support::WaitExit(child), 0);

    out->ring[6] = 0x77;
    EXPECT_TRUE(FreeLibrary(driver));
    driver = LoadLibraryA("Morlenk.DLL");
    ASSERT_NE(driver, nullptr);
    Export<GetSharePointerProc>(driver, "GetSharePointer")(&out, nullptr);
    EXPECT_EQ(out->ring[5], 0) << "every process let go, so the area starts again from zeroes";
    EXPECT_EQ(out->ring[6], 0);
}

} // namespace
