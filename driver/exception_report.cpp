#include "exception_report.h"

#include "report_text.h"

#include <cstring>

namespace morlenk {
namespace {

constexpr int kMaxFrames = 20;
constexpr size_t kInstructionBytes = 16;
constexpr size_t kDumpLineSize = 260;

struct FoundModule {
    char path[MAX_PATH];
    uintptr_t base;
};

bool Read(uintptr_t address, void* buffer, size_t size) {
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(address), buffer, size,
                             nullptr);
}

bool IsExecutable(uintptr_t address) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<LPCVOID>(address), &region, sizeof region) == 0)
        return false;
    return region.State == MEM_COMMIT &&
           (region.Protect &
            (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY));
}

// The module that holds an address, from a fresh snapshot of the modules.
bool FindModule(const CrashFacilities& facilities, uintptr_t address, FoundModule& found) {
    if (!facilities.createSnapshot || !facilities.firstModule || !facilities.nextModule)
        return false;
    HANDLE snapshot = facilities.createSnapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool inside = false;
    for (bool more = facilities.firstModule(snapshot, &entry); more && !inside;
         more = facilities.nextModule(snapshot, &entry)) {
        auto base = reinterpret_cast<uintptr_t>(entry.modBaseAddr);
        if (address - base < entry.modBaseSize) {
            memcpy(found.path, entry.szExePath, sizeof found.path);
            found.path[MAX_PATH - 1] = '\0';
            found.base = base;
            inside = true;
        }
    }
    CloseHandle(snapshot);
    return inside;
}

// The file's last write as month/day/year in local time, when it opens.
void AddDateModified(ReportText& text, const char* path) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    FILETIME written{}, local{};
    SYSTEMTIME date{};
    if (GetFileTime(file, nullptr, nullptr, &written) &&
        FileTimeToLocalFileTime(&written, &local) && FileTimeToSystemTime(&local, &date))
        text.Add("\r\nDate Modified:  ")
            .Decimal(date.wMonth, 2)
            .Add("/")
            .Decimal(date.wDay, 2)
            .Add("/")
            .Decimal(date.wYear);
    CloseHandle(file);
}

// The label and the bytes at an address, as many of the 16 as can be read;
// nothing when none can.
void AddInstruction(ReportText& text, const char* label, uintptr_t address) {
    uint8_t bytes[kInstructionBytes];
    SIZE_T got = 0;
    if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(address), bytes,
                           sizeof bytes, &got) &&
        got == 0)
        return;
    text.Add(label);
    for (SIZE_T i = 0; i < got; ++i)
        text.Add(" ").Hex(bytes[i], 2);
}

void AddRegisters(ReportText& text, const CONTEXT& c) {
    struct Register {
        const char* name;
        DWORD64 value;
    };
    const Register rows[4][4] = {
        {{"RAX", c.Rax}, {"RBX", c.Rbx}, {"RCX", c.Rcx}, {"RDX", c.Rdx}},
        {{"RSI", c.Rsi}, {"RDI", c.Rdi}, {"RSP", c.Rsp}, {"RBP", c.Rbp}},
        {{"R8", c.R8}, {"R9", c.R9}, {"R10", c.R10}, {"R11", c.R11}},
        {{"R12", c.R12}, {"R13", c.R13}, {"R14", c.R14}, {"R15", c.R15}},
    };
    text.Add("\r\nRegisters:");
    for (const auto& row : rows) {
        text.Add("\r\n");
        for (int i = 0; i < 4; ++i)
            text.Add(i ? "  " : "").Add(row[i].name).Add(": ").Hex(row[i].value, 16);
    }
    text.Add("\r\nRIP: ").Hex(c.Rip, 16).Add("  RFlags: ").Hex(c.EFlags, 16);
}

// The walk along the saved frame pointers: each frame is the link to the
// next one and the return address above it. It ends at 20 frames, at a frame
// that cannot be read, or at a return address outside executable memory.
void AddCallStack(ReportText& text, const CrashFacilities& facilities, const FaultInfo& fault) {
    text.Add("\r\nCall Stack:");
    uintptr_t returnAddress = reinterpret_cast<uintptr_t>(fault.record.ExceptionAddress);
    uintptr_t link = fault.context.Rbp;
    uintptr_t lastBase = 0;
    bool anyModule = false;
    for (int frame = 0; frame < kMaxFrames; ++frame) {
        if (frame > 0) {
            uintptr_t words[2];
            if (!Read(link, words, sizeof words))
                break;
            link = words[0];
            returnAddress = words[1];
        }
        if (!IsExecutable(returnAddress))
            break;
        FoundModule module;
        if (!FindModule(facilities, returnAddress, module)) {
            text.Add("\r\n").Hex(returnAddress, 8);
            continue;
        }
        if (!anyModule || module.base != lastBase) {
            text.Add("\r\n").Hex(module.base, 8).Add("  ").Add(module.path);
            lastBase = module.base;
            anyModule = true;
        }
        text.Add("\r\n  +").Hex(returnAddress - module.base, 8);
        // The words after the return address are no arguments on this
        // processor (they travel in registers), so none are shown.
        if (frame == 0)
            text.Add("  Exception Offset");
        AddInstruction(text, "\r\n  Instruction: ", returnAddress);
    }
}

void BuildText(ReportText& text, const CrashFacilities& facilities, const FaultInfo& fault) {
    const EXCEPTION_RECORD& record = fault.record;
    auto address = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
    if (facilities.systemLine[0])
        text.Add("\r\n").Add(facilities.systemLine);
    text.Add("\r\nProcess:  ").Add(facilities.programPath);
    FoundModule module;
    if (FindModule(facilities, address, module)) {
        text.Add("\r\nModule:  ").Add(module.path);
        AddDateModified(text, module.path);
    } else {
        text.Add("\r\nException Addr:  ").Hex(address, 8);
    }
    text.Add("\r\nException Code:  ").Hex(record.ExceptionCode, 8);
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
        text.Add("\r\n")
            .Add(record.ExceptionInformation[0] ? "Write" : "Read")
            .Add(" Address:  ")
            .Hex(record.ExceptionInformation[1], 8);
    AddInstruction(text, "\r\nInstruction: ", address);
    AddRegisters(text, fault.context);
    AddCallStack(text, facilities, fault);
}

// Whether the dump was written whole.
bool WriteDump(const CrashFacilities& facilities, const FaultInfo& fault) {
    HANDLE file = CreateFileA(facilities.dumpPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The writer reads the record and the context; it changes neither.
    EXCEPTION_POINTERS pointers{const_cast<EXCEPTION_RECORD*>(&fault.record),
                                const_cast<CONTEXT*>(&fault.context)};
    MINIDUMP_EXCEPTION_INFORMATION exception{GetCurrentThreadId(), &pointers, FALSE};
    bool written = facilities.writeDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                                        MiniDumpNormal, &exception, nullptr, nullptr);
    CloseHandle(file);
    return written;
}

// The record goes in with one write, so that records of processes faulting
// at the same time never interleave.
void AppendToLog(const CrashFacilities& facilities, char* record, size_t length, size_t room,
                 bool withDump) {
    if (!facilities.logPath[0])
        return;
    HANDLE log = CreateFileA(facilities.logPath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return;
    // Each piece with the zero byte that ends it: the records' separators.
    size_t total = length + 1;
    if (withDump) {
        ReportText dump(record + total,
                        room - total < kDumpLineSize ? room - total : kDumpLineSize);
        dump.Add("\nDebug dump file:'").Add(facilities.dumpPath).Add("' created");
        total += dump.length() + 1;
    }
    WriteFile(log, record, DWORD(total), nullptr, nullptr);
    CloseHandle(log);
}

} // namespace

size_t BuildReportText(const CrashFacilities& facilities, const FaultInfo& fault, char* buffer,
                       size_t size) {
    ReportText text(buffer, size);
    BuildText(text, facilities, fault);
    // Every line began with a line break; the text does not.
    size_t length = text.length();
    size_t skip = length >= 2 ? 2 : length;
    memmove(buffer, buffer + skip, length - skip + 1);
    return length - skip;
}

void ReportException(const CrashFacilities& facilities, const FaultInfo& fault) {
    // The text, and after its zero byte room for the dump's line.
    char record[kReportTextSize + kDumpLineSize];
    size_t length = BuildReportText(facilities, fault, record, kReportTextSize);
    // The log names the dump only when there is one to find.
    bool withDump = facilities.writeDump && facilities.dumpPath[0] && WriteDump(facilities, fault);
    AppendToLog(facilities, record, length, sizeof record, withDump);
}

} // namespace morlenk
