// MiniDumpWriteDump: the faulting thread (its context and the top of its
// stack), the code around the fault, the module list and the system, in the
// published minidump format, declared as the dump of a Linux process so that
// debuggers read its registers and modules as they are. Everything here is
// safe after a processor fault: the layout is counted first, then the file is
// written front to back through a fixed buffer.
#include "dump_file.h"
#include "minidump_format.h"

#include <platform/dbghelp.h>
#include <platform/kernel.h>
#include <platform/memoryapi.h>
#include <platform/tlhelp32.h>

#include <cpuid.h>
#include <elf.h>
#include <sched.h>
#include <signal.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

using namespace dbghelp;

namespace {

constexpr size_t kStackLimit = 256 * 1024; // the stack's top, where the frames of the fault are
constexpr size_t kRedZone = 128;           // below the stack pointer, still in use by a leaf
constexpr size_t kCodeAround = 128;        // bytes of code on each side of the fault
constexpr uint32_t kStreams = 6;
constexpr size_t kMaxBuildId = 64;
constexpr size_t kMaxProgramHeaders = 32;
constexpr size_t kMaxNotes = 1024;
constexpr uint32_t kMaxModulesWithId = 512;
constexpr uint32_t kElfBuildIdSignature = 0x4270454c; // the code-view record of an ELF build id

struct Range {
    uintptr_t start = 0;
    size_t size = 0;
};

// Debuggers read a Linux dump's exception code as the signal that stopped it.
uint32_t SignalOf(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
        return SIGSEGV;
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return SIGBUS;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
        return SIGILL;
    default:
        return code >= EXCEPTION_FLT_DENORMAL_OPERAND && code <= EXCEPTION_INT_OVERFLOW ? SIGFPE
                                                                                        : code;
    }
}

// The readable part of the stack from just below the stack pointer.
Range StackOf(const CONTEXT& context) {
    Range range;
    range.start = context.Rsp - kRedZone;
    range.size = ReadableLength(range.start, kStackLimit);
    if (range.size <= kRedZone) { // the red zone itself is unreadable (an overflow)
        range.start = context.Rsp;
        range.size = ReadableLength(range.start, kStackLimit);
    }
    return range;
}

Range CodeOf(uintptr_t address) {
    Range range;
    range.start = address - kCodeAround;
    range.size = ReadableLength(range.start, 2 * kCodeAround);
    if (range.size < kCodeAround) {
        range.start = address;
        range.size = ReadableLength(address, kCodeAround);
    }
    return range;
}

// Parses the leading number of a text and moves past it and one dot.
uint32_t NextNumber(const char*& text) {
    uint32_t number = 0;
    while (*text >= '0' && *text <= '9')
        number = number * 10 + uint32_t(*text++ - '0');
    if (*text == '.')
        ++text;
    return number;
}

// "Linux <release> <version> <machine>", cut to fit.
void DescribeSystem(const utsname& system, char* text, size_t size) {
    const char* parts[] = {system.sysname, " ", system.release, " ",
                           system.version, " ", system.machine};
    size_t used = 0;
    for (const char* part : parts)
        for (; *part && used + 1 < size; ++part)
            text[used++] = *part;
    text[used] = '\0';
}

// A module's build id, from the notes of its program headers in memory (read
// through the kernel, like every other byte): what lets a debugger tell that
// the file it finds is the one that was loaded. Its length, 0 when it has none.
size_t BuildIdOf(uintptr_t base, uint8_t (&id)[kMaxBuildId]) {
    auto read = [](uintptr_t address, void* into, size_t size) {
        return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(address), into,
                                 size, nullptr) != FALSE;
    };
    Elf64_Ehdr header;
    if (!read(base, &header, sizeof header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > kMaxProgramHeaders)
        return 0;
    Elf64_Phdr headers[kMaxProgramHeaders];
    if (!read(base + header.e_phoff, headers, header.e_phnum * sizeof(Elf64_Phdr)))
        return 0;
    uintptr_t lowest = UINTPTR_MAX;
    for (size_t i = 0; i < header.e_phnum; ++i)
        if (headers[i].p_type == PT_LOAD && headers[i].p_vaddr < lowest)
            lowest = headers[i].p_vaddr;
    if (lowest == UINTPTR_MAX)
        return 0;
    const uintptr_t bias = base - (lowest & ~uintptr_t(4095)); // the base is the first page
    for (size_t i = 0; i < header.e_phnum; ++i) {
        if (headers[i].p_type != PT_NOTE)
            continue;
        uint8_t notes[kMaxNotes];
        size_t size = headers[i].p_filesz < sizeof notes ? headers[i].p_filesz : sizeof notes;
        if (!read(bias + headers[i].p_vaddr, notes, size))
            continue;
        for (size_t at = 0; at + sizeof(Elf64_Nhdr) <= size;) {
            Elf64_Nhdr note;
            memcpy(&note, notes + at, sizeof note);
            size_t name = at + sizeof note;
            size_t description = name + ((note.n_namesz + 3) & ~3u);
            size_t next = description + ((note.n_descsz + 3) & ~3u);
            if (next > size)
                break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                memcmp(notes + name, "GNU", 4) == 0 && note.n_descsz <= kMaxBuildId) {
                memcpy(id, notes + description, note.n_descsz);
                return note.n_descsz;
            }
            at = next;
        }
    }
    return 0;
}

struct ModuleWalk {
    HANDLE snapshot = INVALID_HANDLE_VALUE;
    MODULEENTRY32 entry{};

    ModuleWalk() { snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0); }
    ~ModuleWalk() {
        if (snapshot != INVALID_HANDLE_VALUE)
            CloseHandle(snapshot);
    }
    ModuleWalk(const ModuleWalk&) = delete;
    ModuleWalk& operator=(const ModuleWalk&) = delete;

    bool First() {
        entry.dwSize = sizeof entry;
        return snapshot != INVALID_HANDLE_VALUE && Module32First(snapshot, &entry);
    }
    bool Next() { return Module32Next(snapshot, &entry); }
};

} // namespace

PLATFORM_EXPORT BOOL MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile,
                                       MINIDUMP_TYPE,
                                       PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam,
                                       PMINIDUMP_USER_STREAM_INFORMATION,
                                       PMINIDUMP_CALLBACK_INFORMATION) {
    // Only this process, with its exception in this address space.
    if (hProcess != GetCurrentProcess() || ProcessId != GetCurrentProcessId() || !ExceptionParam ||
        ExceptionParam->ClientPointers || !ExceptionParam->ExceptionPointers ||
        !ExceptionParam->ExceptionPointers->ContextRecord ||
        !ExceptionParam->ExceptionPointers->ExceptionRecord) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const CONTEXT& context = *ExceptionParam->ExceptionPointers->ContextRecord;
    const EXCEPTION_RECORD& record = *ExceptionParam->ExceptionPointers->ExceptionRecord;

    utsname system{};
    uname(&system);
    char systemText[sizeof system.sysname + sizeof system.release + sizeof system.version + 8];
    DescribeSystem(system, systemText, sizeof systemText);

    ModuleWalk modules;
    // The layout is fixed by this first pass; the build ids' lengths are kept
    // so that memory changing meanwhile cannot move what follows.
    uint32_t moduleCount = 0, namesSize = 0, idsSize = 0;
    uint8_t id[kMaxBuildId];
    uint8_t idLengths[kMaxModulesWithId] = {};
    for (bool more = modules.First(); more; more = modules.Next()) {
        if (moduleCount < kMaxModulesWithId) {
            idLengths[moduleCount] = uint8_t(BuildIdOf(uintptr_t(modules.entry.modBaseAddr), id));
            if (idLengths[moduleCount])
                idsSize += uint32_t(4 + idLengths[moduleCount]);
        }
        ++moduleCount;
        namesSize += DumpFile::StringSize(modules.entry.szExePath);
    }
    Range stack = StackOf(context);
    Range code = CodeOf(uintptr_t(record.ExceptionAddress));
    uint32_t rangeCount = (stack.size ? 1 : 0) + (code.size ? 1 : 0);

    // The layout, front to back.
    const uint32_t directoryRva = sizeof(Header);
    const uint32_t systemRva = directoryRva + kStreams * sizeof(Directory);
    const uint32_t systemTextRva = systemRva + sizeof(SystemInfo);
    const uint32_t miscRva = systemTextRva + DumpFile::StringSize(systemText);
    const uint32_t exceptionRva = miscRva + sizeof(MiscInfo);
    const uint32_t threadsRva = exceptionRva + sizeof(ExceptionStream);
    const uint32_t contextRva = threadsRva + 4 + sizeof(Thread);
    const uint32_t modulesRva = contextRva + sizeof(CONTEXT);
    const uint32_t namesRva = modulesRva + 4 + moduleCount * sizeof(Module);
    const uint32_t idsRva = namesRva + namesSize;
    const uint32_t memoryListRva = idsRva + idsSize;
    const uint32_t stackRva = memoryListRva + 4 + rangeCount * sizeof(MemoryDescriptor);
    const uint32_t codeRva = stackRva + uint32_t(stack.size);
    const Location contextAt{sizeof(CONTEXT), contextRva};

    DumpFile file(hFile);
    Header header{};
    header.signature = kSignature;
    header.version = kVersion;
    header.numberOfStreams = kStreams;
    header.streamDirectoryRva = directoryRva;
    header.timeDateStamp = uint32_t(time(nullptr));
    file.Put(header);

    const Directory directory[kStreams] = {
        {kSystemInfoStream, {sizeof(SystemInfo), systemRva}},
        {kMiscInfoStream, {sizeof(MiscInfo), miscRva}},
        {kExceptionStream, {sizeof(ExceptionStream), exceptionRva}},
        {kThreadListStream, {4 + sizeof(Thread), threadsRva}},
        {kModuleListStream, {namesRva - modulesRva, modulesRva}},
        {kMemoryListStream, {stackRva - memoryListRva, memoryListRva}},
    };
    file.Write(directory, sizeof directory);

    SystemInfo info{};
    info.processorArchitecture = kProcessorAmd64;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        info.vendorId[0] = ebx;
        info.vendorId[1] = edx;
        info.vendorId[2] = ecx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        info.versionInformation = eax;
        info.featureInformation = edx;
        info.processorLevel = uint16_t((eax >> 8) & 0xF);
        info.processorRevision = uint16_t(eax & 0xFFFF);
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
        info.numberOfProcessors = uint8_t(CPU_COUNT(&cpus));
    info.productType = 1;
    const char* release = system.release;
    info.majorVersion = NextNumber(release);
    info.minorVersion = NextNumber(release);
    info.buildNumber = NextNumber(release);
    info.platformId = kPlatformLinux;
    info.csdVersionRva = systemTextRva;
    file.Put(info);
    file.PutString(systemText);

    MiscInfo misc{sizeof(MiscInfo), kMiscProcessId, ProcessId, 0, 0, 0};
    file.Put(misc);

    ExceptionStream exception{};
    exception.threadId = ExceptionParam->ThreadId;
    exception.exceptionRecord.exceptionCode = SignalOf(record.ExceptionCode);
    exception.exceptionRecord.exceptionFlags = record.ExceptionFlags;
    exception.exceptionRecord.exceptionAddress = uintptr_t(record.ExceptionAddress);
    DWORD parameters = record.NumberParameters < EXCEPTION_MAXIMUM_PARAMETERS
                           ? record.NumberParameters
                           : EXCEPTION_MAXIMUM_PARAMETERS;
    exception.exceptionRecord.numberParameters = parameters;
    for (DWORD i = 0; i < parameters; ++i)
        exception.exceptionRecord.exceptionInformation[i] = record.ExceptionInformation[i];
    exception.threadContext = contextAt;
    file.Put(exception);

    Thread thread{};
    thread.threadId = ExceptionParam->ThreadId;
    thread.stack = {stack.start, {uint32_t(stack.size), stackRva}};
    thread.threadContext = contextAt;
    file.Put(uint32_t(1));
    file.Put(thread);
    file.Put(context);

    file.Put(moduleCount);
    uint32_t nameRva = namesRva, idRva = idsRva;
    uint32_t written = 0;
    for (bool more = modules.First(); more && written < moduleCount; more = modules.Next()) {
        Module module{};
        module.baseOfImage = reinterpret_cast<uintptr_t>(modules.entry.modBaseAddr);
        module.sizeOfImage = modules.entry.modBaseSize;
        module.moduleNameRva = nameRva;
        nameRva += DumpFile::StringSize(modules.entry.szExePath);
        if (size_t length = written < kMaxModulesWithId ? idLengths[written] : 0) {
            module.cvRecord = {uint32_t(4 + length), idRva};
            idRva += uint32_t(4 + length);
        }
        file.Put(module);
        ++written;
    }
    file.Zeros((moduleCount - written) * sizeof(Module)); // a module gone meanwhile
    written = 0;
    for (bool more = modules.First(); more && written < moduleCount; more = modules.Next()) {
        file.PutString(modules.entry.szExePath);
        ++written;
    }
    if (file.offset() < namesRva + namesSize)
        file.Zeros(namesRva + namesSize - file.offset());
    written = 0;
    for (bool more = modules.First(); more && written < moduleCount; more = modules.Next()) {
        size_t length = written < kMaxModulesWithId ? idLengths[written] : 0;
        if (length) {
            file.Put(kElfBuildIdSignature);
            if (BuildIdOf(uintptr_t(modules.entry.modBaseAddr), id) == length)
                file.Write(id, length);
            else
                file.Zeros(length);
        }
        ++written;
    }
    if (file.offset() < idsRva + idsSize)
        file.Zeros(idsRva + idsSize - file.offset());

    file.Put(rangeCount);
    if (stack.size)
        file.Put(MemoryDescriptor{stack.start, {uint32_t(stack.size), stackRva}});
    if (code.size)
        file.Put(MemoryDescriptor{code.start, {uint32_t(code.size), codeRva}});
    file.CopyMemory(stack.start, stack.size);
    file.CopyMemory(code.start, code.size);

    if (!file.Flush()) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
