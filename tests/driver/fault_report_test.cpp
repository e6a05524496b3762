// The fault report as a user finds it: a program whose driver faults inside a
// wave message goes on, and leaves a record in MLK_LOG.txt and a dump beside
// itself. Every case runs the program as a child process.
#include "support/process.h"
#include "support/test_root.h"

#include <platform/config.h>
#include <platform/win32.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;

namespace {

// Part of the register patterns below: exactly sixteen uppercase digits, so a value printed
// without its leading zeros fails.
const char* const kHex16 = "[0-9A-F]{16}";

// Every case follows one path: UseSystem fills the system folder, RunProbe runs a child that
// faults in it, and LogPieces, Lines and CallStack cut up the log the child left. What passes
// between the steps lies in files under the test root, so their order matters.
class FaultReport : public testing::Test {
protected:
    // The root's system directory: the driver, the faulty real driver and,
    // unless told otherwise, the debug-help module.
    void UseSystem(bool withDebugHelp = true) {
        fs::path folder = test_support::RootPath() + "/system";
        fs::create_directories(folder);
        // create_symlink throws if the link is already there, so UseSystem can run once per root.
        // Cases that loop call it before the loop.
        fs::create_symlink(test_support::SystemDirectory() + "/Morlenk.dll",
                           folder / "Morlenk.dll");
        if (withDebugHelp)
            fs::create_symlink(test_support::SystemDirectory() + "/DBGHELP.DLL",
                               folder / "DBGHELP.DLL");
        fs::create_symlink(FaultyDriver(), folder / "wdmaud.drv");
        // The setting has to be in place before RunProbe starts the child. A failed ASSERT here
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(platform::config::Set("system.directory", folder.string()));
    }

    static std::string FaultyDriver() {
        // The report names the module by its resolved path although it is loaded through a link in
        // the system folder, so the expected path is resolved too.
        return fs::canonical(test_support::TestDirectory() + "/fake_systems/faulty/wdmaud.drv");
    }

    // Runs the probe under the given program name; it must go on after each fault.
    std::string RunProbe(const std::string& name, const std::vector<std::string>& faults) {
        fs::path apps = test_support::RootPath() + "/apps";
        fs::create_directories(apps);
        fs::path program = apps / name;
        // The file name matters: it appears in the "Process:" line and gives the dump its name.
        // Overwriting lets a looping case run the same name again.
        fs::copy_file(test_support::TestDirectory() + "/fault_probe", program,
                      fs::copy_options::overwrite_existing);
        test_support::RunResult result = test_support::Run(program.string(), faults);
        // One answer is expected for each fault: {"read", "write"} must print "answer 1", "answer
        // 1", "went on". A child that dies at the second fault lacks the last two lines.
        std::string expected;
        for (size_t i = 0; i < faults.size(); ++i)
            expected += "answer 1\n"; // MMSYSERR_ERROR
        // These are EXPECT checks because ASSERT cannot be used in a function that returns a
        // value. The caller therefore goes on to the log even when one of them fails.
        EXPECT_EQ(result.out, expected + "went on\n");
        EXPECT_EQ(result.err, "") << "nothing is shown";
        EXPECT_EQ(result.exitCode, 0);
        return program.string();
    }

    static std::string LogPath() { return test_support::InRoot("windows/MLK_LOG.txt"); }

    // The log's pieces, each ended by its zero byte.
    static std::vector<std::string> LogPieces() {
        std::string log = test_support::ReadFile(LogPath());
        std::vector<std::string> pieces;
        size_t start = 0;
        // For "a\0b\0" the pieces are "a" and "b", and start ends at 4, the size of the log. Text
        // after the last zero byte would leave start below the size and fail the check that
        // follows. An empty log passes it with no pieces, so callers check the count themselves.
        for (size_t end; (end = log.find('\0', start)) != std::string::npos; start = end + 1)
            pieces.push_back(log.substr(start, end - start));
        EXPECT_EQ(start, log.size()) << "the log ends with a zero byte";
        return pieces;
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        // What follows the last line break is kept as a line even when it is empty. A record that
        // ended in a line break would thus count one line more, which the exact stack sizes below
        // would notice.
        lines.push_back(text.substr(start));
        return lines;
    }

    // The call stack's lines, after "Call Stack:".
    static std::vector<std::string> CallStack(const std::string& record) {
        std::vector<std::string> lines = Lines(record);
        auto start = std::find(lines.begin(), lines.end(), "Call Stack:");
        EXPECT_NE(start, lines.end());
        // Without the marker, start + 1 would step past the end, so the failure is noted and an
        // empty list returned. Callers check the size before they index.
        return start == lines.end() ? std::vector<std::string>{}
                                    : std::vector<std::string>(start + 1, lines.end());
    }

    // Addresses have at least eight digits and no upper limit, since a 64-bit address above 4 GB
    // needs more. The path becomes part of the pattern.
    static std::string ModuleLine(const std::string& path) { return "[0-9A-F]{8,}  " + path; }
};

std::string DateOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    tm local{};
    // The date is taken in local time, so near midnight it can differ from the UTC date. The text
    // has ten characters and fits the buffer with its ending zero.
    localtime_r(&status.st_mtime, &local);
    char date[16];
    strftime(date, sizeof date, "%m/%d/%Y", &local);
    return date;
}

TEST_F(FaultReport, AReadAtZeroGivesTheLinesInOrder) {
    UseSystem();
    std::string program = RunProbe("rec", {"read"});
    std::vector<std::string> pieces = LogPieces();
    // One fault leaves two pieces: the record, then the line that names the dump.
    ASSERT_EQ(pieces.size(), 2u);
    std::vector<std::string> lines = Lines(pieces[0]);
    ASSERT_GE(lines.size(), 17u) << pieces[0];
    const std::string wdmaud = FaultyDriver();
    EXPECT_EQ(lines[0], "Windows:  6.1.7601, SP 1.0");
    EXPECT_EQ(lines[1], "Process:  " + program);
    EXPECT_EQ(lines[2], "Module:  " + wdmaud);
    EXPECT_EQ(lines[3], "Date Modified:  " + DateOf(wdmaud));
    EXPECT_EQ(lines[4], "Exception Code:  C0000005");
    EXPECT_EQ(lines[5], "Read Address:  00000000");
    // movl 0, %eax; ret; and what follows
    EXPECT_THAT(lines[6], MatchesRegex("Instruction:  8B 04 25 00 00 00 00 C3( [0-9A-F]{2}){8}"));
    EXPECT_EQ(lines[7], "Registers:");
    EXPECT_THAT(lines[8], MatchesRegex(std::string("RAX: ") + kHex16 + "  RBX: " + kHex16 +
                                       "  RCX: " + kHex16 + "  RDX: " + kHex16));
    EXPECT_THAT(lines[9], MatchesRegex(std::string("RSI: ") + kHex16 + "  RDI: " + kHex16 +
                                       "  RSP: " + kHex16 + "  RBP: " + kHex16));
    EXPECT_THAT(lines[10], MatchesRegex(std::string("R8: ") + kHex16 + "  R9: " + kHex16 +
                                        "  R10: " + kHex16 + "  R11: " + kHex16));
    EXPECT_THAT(lines[11], MatchesRegex(std::string("R12: ") + kHex16 + "  R13: " + kHex16 +
                                        "  R14: " + kHex16 + "  R15: " + kHex16));
    EXPECT_THAT(lines[12], MatchesRegex(std::string("RIP: ") + kHex16 + "  RFlags: " + kHex16));
    EXPECT_EQ(lines[13], "Call Stack:");
    EXPECT_THAT(lines[14], MatchesRegex(ModuleLine(wdmaud)));
    EXPECT_THAT(lines[15], MatchesRegex("  \\+[0-9A-F]{8,}  Exception Offset"));
    // The first frame repeats the bytes of the "Instruction:" line above, because both describe
    // the place of the fault.
    EXPECT_THAT(lines[16], MatchesRegex("  Instruction:  8B 04 25 00 00 00 00 C3.*"));
    EXPECT_EQ(pieces[1],
              "\nDebug dump file:'" + test_support::RootPath() + "/apps/rec.dmp' created");
}

TEST_F(FaultReport, ConsecutiveFramesInOneModuleNameItOnce) {
    UseSystem();
    RunProbe("rec", {"read"});
    std::vector<std::string> pieces = LogPieces();
    ASSERT_FALSE(pieces.empty());
    std::vector<std::string> stack = CallStack(pieces[0]);
    // The fault and the three calls above it in the faulty driver, then the
    // driver library's frames under its own module line.
    const std::regex module("[0-9A-F]{8,}  (/.*)");
    const std::regex frame("  \\+[0-9A-F]{8,}(  Exception Offset)?");
    std::vector<std::string> modules;
    std::vector<int> framesPerModule;
    for (const std::string& line : stack) {
        std::smatch match;
        // A module line opens a new count and each frame line adds to the latest one. If the
        // module were named again for every frame, the first count would stay at 1 and fail below.
        if (std::regex_match(line, match, module)) {
            modules.push_back(match[1]);
            framesPerModule.push_back(0);
        } else if (std::regex_match(line, frame)) {
            // A frame before any module line would have no count to go to, and back() on an empty
            // vector is undefined.
            ASSERT_FALSE(framesPerModule.empty()) << line;
            ++framesPerModule.back();
        } else {
            // Besides modules and frames, only two kinds of line may appear: the instruction bytes
            // of a frame, or the bare address of a frame that lies in no module.
            EXPECT_THAT(line, MatchesRegex("  Instruction: ( [0-9A-F]{2})+|[0-9A-F]{8,}"));
        }
    }
    ASSERT_GE(modules.size(), 2u) << pieces[0];
    EXPECT_EQ(modules[0], FaultyDriver());
    // FaultyReadZero sets up no frame of its own, so a walk along the frame pointers passes from
    // the fault to Inner's return address: FaultyReadZero, Middle, Outer, wodMessage make four.
    EXPECT_GE(framesPerModule[0], 4) << pieces[0];
    EXPECT_EQ(modules[1], fs::canonical(test_support::SystemDirectory() + "/Morlenk.dll").string());
    EXPECT_GE(framesPerModule[1], 2) << pieces[0];
}

TEST_F(FaultReport, AWriteGivesTheWriteLine) {
    UseSystem();
    RunProbe("rec", {"write"});
    std::vector<std::string> pieces = LogPieces();
    ASSERT_FALSE(pieces.empty());
    std::vector<std::string> lines = Lines(pieces[0]);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[4], "Exception Code:  C0000005");
    // Address 16 is printed in hexadecimal and padded to eight digits, hence 00000010.
    EXPECT_EQ(lines[5], "Write Address:  00000010");
}

TEST_F(FaultReport, AFrameChainIntoUnreadableOrDataMemoryEndsTheWalk) {
    UseSystem();
    struct Case {
        const char* fault;
        size_t frames; // each a "+offset" line and its instruction line
    } cases[] = {{"chain-unreadable", 2}, {"chain-into-data", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Records are added to an existing log, so the old one has to go for pieces[0] to belong
        // to this case.
        fs::remove(LogPath());
        RunProbe("rec", {c.fault});
        std::vector<std::string> pieces = LogPieces();
        ASSERT_FALSE(pieces.empty());
        std::vector<std::string> stack = CallStack(pieces[0]);
        // One module line and two lines per frame: 5 lines for "chain-unreadable", 3 for
        // "chain-into-data". The exact count shows that the walk stopped there.
        ASSERT_EQ(stack.size(), 1 + 2 * c.frames) << pieces[0];
        EXPECT_THAT(stack[0], MatchesRegex(ModuleLine(FaultyDriver())));
        EXPECT_THAT(stack[1], MatchesRegex("  \\+[0-9A-F]{8,}  Exception Offset"));
        // With a single frame, stack[2] is the last line and stack[3] does not exist.
        if (c.frames == 2) {
            EXPECT_THAT(stack[3], MatchesRegex("  \\+[0-9A-F]{8,}"));
        }
    }
}

TEST_F(FaultReport, AFaultOutsideEveryModuleGivesTheAddressOnly) {
    UseSystem();
    RunProbe("rec", {"outside-modules"});
    std::vector<std::string> pieces = LogPieces();
    ASSERT_FALSE(pieces.empty());
    std::vector<std::string> lines = Lines(pieces[0]);
    ASSERT_GE(lines.size(), 7u);
    std::smatch address;
    // The address takes the place of the module, and no "Date Modified" line follows, so the
    // exception code stands at index 3 instead of 4.
    ASSERT_TRUE(std::regex_match(lines[2], address, std::regex("Exception Addr:  ([0-9A-F]{8,})")))
        << lines[2];
    EXPECT_EQ(lines[3], "Exception Code:  C0000005");
    EXPECT_EQ(lines[4], "Read Address:  00000000");
    // Here all sixteen bytes are known: the code is copied to the start of a fresh anonymous page,
    // which is filled with zeroes behind it.
    EXPECT_EQ(lines[5], "Instruction:  8B 04 25 00 00 00 00 C3 00 00 00 00 00 00 00 00");
    std::vector<std::string> stack = CallStack(pieces[0]);
    ASSERT_GE(stack.size(), 2u);
    EXPECT_EQ(stack[0], address[1].str()) << "a bare address for the frame of no module";
    // The callers' module line comes directly after the bare address, so a frame outside all
    // modules has no offset or instruction line.
    EXPECT_THAT(stack[1], MatchesRegex("[0-9A-F]{8,}  /.*")) << "the callers' modules";
}

TEST_F(FaultReport, AStackOverflowInsideAMessageIsCaughtAndReported) {
    UseSystem();
    // On the program's main thread and on a thread of its own, like the card's.
    for (const char* fault : {"overflow", "thread:overflow"}) {
        SCOPED_TRACE(fault);
        fs::remove(LogPath());
        // The second overflow in the same process shows that the first one left the program able
        // to catch another.
        RunProbe("rec", {fault, fault});
        std::vector<std::string> pieces = LogPieces();
        // Two faults with a record and a dump line each.
        ASSERT_EQ(pieces.size(), 4u);
        std::vector<std::string> lines = Lines(pieces[0]);
        ASSERT_GE(lines.size(), 6u);
        // The stack runs out in the driver, or in a sanitizer build possibly in
        // the sanitizer's runtime that the instrumented recursion calls.
        EXPECT_THAT(lines[2],
                    MatchesRegex("Module:  (" + FaultyDriver() + "|/.*/lib[a-z]+san\\.so[.0-9]*)"));
        EXPECT_EQ(lines[4], "Exception Code:  C00000FD");
        EXPECT_THAT(lines[5], MatchesRegex("Instruction: .*")) << "no address line but for access";
        // The driver's module line may stand anywhere in the stack, since the first frames can
        // belong to a sanitizer's runtime.
        EXPECT_THAT(CallStack(pieces[0]),
                    testing::Contains(MatchesRegex(ModuleLine(FaultyDriver()))));
        EXPECT_TRUE(fs::exists(test_support::RootPath() + "/apps/rec.dmp"));
    }
}

TEST_F(FaultReport, EachFaultAddsARecordAndMakesTheDumpAnew) {
    UseSystem();
    struct Case {
        const char* program;
        const char* dump;
    } cases[] = {{"rec", "rec.dmp"},
                 {"app.exe", "app.dmp"},
                 {"player.v2.bin", "player.v2.dmp"},
                 {".probe", ".probe.dmp"}};
    // The log is kept between the programs, so records run 2, 4, 6, 8 and the pieces 4, 8, 12, 16.
    size_t records = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string dump = test_support::RootPath() + "/apps/" + c.dump;
        // An older file of that name, open to all and linked elsewhere, is replaced.
        fs::create_directories(test_support::RootPath() + "/apps");
        { std::ofstream(test_support::RootPath() + "/kept") << "not a dump"; }
        // Both names now share one file. Writing the dump into it in place would change "kept" as
        // well.
        fs::create_hard_link(test_support::RootPath() + "/kept", dump);
        chmod(dump.c_str(), 0666);
        RunProbe(c.program, {"read", "write"});
        records += 2;
        std::vector<std::string> pieces = LogPieces();
        ASSERT_EQ(pieces.size(), 2 * records);
        // Counted from the end, because older programs' records come first: read record, its dump
        // line, write record, its dump line.
        EXPECT_THAT(pieces[pieces.size() - 4], HasSubstr("Read Address:  00000000"));
        EXPECT_THAT(pieces[pieces.size() - 2], HasSubstr("Write Address:  00000010"));
        EXPECT_THAT(pieces[pieces.size() - 1],
                    HasSubstr("/apps/" + std::string(c.dump) + "' created"));
        struct stat status {};
        ASSERT_EQ(stat(dump.c_str(), &status), 0);
        // The old file was open to all with 0666. Mode 0600 and a link count of 1 show that the
        // dump is a new file and did not inherit either.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(status.st_nlink, 1u);
        EXPECT_EQ(test_support::ReadFile(test_support::RootPath() + "/kept"), "not a dump");
        // A minidump begins with the signature "MDMP".
        EXPECT_EQ(test_support::ReadFile(dump).substr(0, 4), "MDMP");
        fs::remove(test_support::RootPath() + "/kept");
    }
}

TEST_F(FaultReport, WithoutTheDebugHelpModuleThereIsNoDumpAndNoDumpLine) {
    UseSystem(false);
    RunProbe("rec", {"read"});
    std::vector<std::string> pieces = LogPieces();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_THAT(pieces[0], HasSubstr("Read Address:  00000000"));
    EXPECT_FALSE(fs::exists(test_support::RootPath() + "/apps/rec.dmp"));
}

TEST_F(FaultReport, ADumpThatCannotBeMadeIsNotNamedInTheLog) {
    UseSystem();
    // A folder where the dump would be: it cannot be replaced, even by a user
    // who may write anywhere.
    fs::create_directories(test_support::RootPath() + "/apps/rec.dmp");
    RunProbe("rec", {"read"});
    std::vector<std::string> pieces = LogPieces();
    ASSERT_EQ(pieces.size(), 1u) << "the record alone";
    EXPECT_THAT(pieces[0], HasSubstr("Read Address:  00000000"));
    // Nothing may be left inside the folder either, such as a partly written dump.
    EXPECT_TRUE(fs::is_empty(test_support::RootPath() + "/apps/rec.dmp"));
}

TEST_F(FaultReport, ALogThatCannotBeOpenedLeavesNothingAndTheProgramGoesOn) {
    UseSystem();
    // A folder where the log would be stops even a user who may write anywhere.
    fs::create_directories(LogPath());
    RunProbe("rec", {"read", "write"});
    EXPECT_TRUE(fs::is_directory(LogPath()));
    EXPECT_TRUE(fs::is_empty(LogPath()));
    EXPECT_TRUE(fs::exists(test_support::RootPath() + "/apps/rec.dmp")) << "the dump comes first";
}

TEST_F(FaultReport, AWindowsDirectoryWithoutWriteAccessLeavesNothingAndTheProgramGoesOn) {
    if (geteuid() == 0)
        GTEST_SKIP() << "run as root, which writes into any directory (the test above covers "
                        "a log that cannot be opened)";
    UseSystem();
    const std::string windows = test_support::InRoot("windows");
    fs::create_directories(windows);
    // Mode 0500 still lets the owner list and enter the folder, but not create a file in it.
    chmod(windows.c_str(), 0500);
    RunProbe("rec", {"read"});
    // Write access is given back so that the folder's contents can be removed later. RunProbe's
    // checks do not end the test, so a failed one does not skip this.
    chmod(windows.c_str(), 0700);
    EXPECT_FALSE(fs::exists(LogPath()));
}

// The dump opened by a debugger: the faulting thread with the report's
// registers, and the modules.
TEST_F(FaultReport, TheDumpOpensInTheDebugger) {
    std::string lldb = LLDB_PROGRAM;
    if (lldb.empty() || !fs::exists(lldb))
        GTEST_SKIP() << "lldb is not installed (Debian package lldb): the dump is not opened";
    UseSystem();
    RunProbe("app.exe", {"read"});
    std::vector<std::string> pieces = LogPieces();
    ASSERT_FALSE(pieces.empty());
    std::smatch rip, rsp;
    ASSERT_TRUE(std::regex_search(pieces[0], rip, std::regex("RIP: ([0-9A-F]{16})")));
    ASSERT_TRUE(std::regex_search(pieces[0], rsp, std::regex("RSP: ([0-9A-F]{16})")));
    // The log prints registers in uppercase and lldb in lowercase, so the values are converted
    // before they are compared.
    auto lower = [](std::string text) {
        for (char& c : text)
            c = char(tolower(c));
        return text;
    };
    test_support::RunResult result = test_support::Run(
        lldb, {"--batch", "--no-lldbinit", "-c", test_support::RootPath() + "/apps/app.dmp", "-o",
               "thread list", "-o", "register read rip rsp", "-o", "image list", "-o", "bt"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("stop reason = signal SIGSEGV"));
    // MatchesRegex has to match the whole output, so the pattern allows any text, line breaks
    // included, on both sides.
    EXPECT_THAT(result.out, MatchesRegex("(.|\n)*rip = 0x" + lower(rip[1]) + "(.|\n)*"));
    EXPECT_THAT(result.out, MatchesRegex("(.|\n)*rsp = 0x" + lower(rsp[1]) + "(.|\n)*"));
    EXPECT_THAT(result.out, HasSubstr(FaultyDriver()));
    EXPECT_THAT(result.out, HasSubstr("Morlenk.dll"));
    EXPECT_THAT(result.out, HasSubstr("/apps/app.exe"));
    // The modules' files were taken as the loaded ones (their build ids match):
    // the faulting frame has its name.
    EXPECT_THAT(result.out,
                HasSubstr("frame #0: 0x" + lower(rip[1]) + " wdmaud.drv`FaultyReadZero"));
}

} // namespace
