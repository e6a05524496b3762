// The minidump file's records, as the published format lays them out: all
// little-endian, packed, and addressed by their offset in the file (RVA).
#pragma once

#include <cstdint>

namespace dbghelp {

#pragma pack(push, 4)

// Stored little-endian, the value puts the bytes 4D 44 4D 50 at the start of the file, which read
// as the four letters.
constexpr uint32_t kSignature = 0x504D444D; // "MDMP"
constexpr uint32_t kVersion = 42899;

enum StreamType : uint32_t {
    kThreadListStream = 3,
    kModuleListStream = 4,
    kMemoryListStream = 5,
    kExceptionStream = 6,
    kSystemInfoStream = 7,
    kMiscInfoStream = 15,
};

constexpr uint16_t kProcessorAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201; // the id debuggers read as a Linux process
constexpr uint32_t kMiscProcessId = 0x1;

// Eight bytes, the size before the offset; the records below embed it wherever they point at data
// stored elsewhere in the file.
struct Location {
    uint32_t dataSize;
    uint32_t rva;
};

struct Header {
    uint32_t signature;
    uint32_t version;
    uint32_t numberOfStreams;
    uint32_t streamDirectoryRva;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint64_t flags;
};

// One entry of the table that starts at Header::streamDirectoryRva; with 12-byte entries, the
// third one lies 24 bytes into it.
struct Directory {
    uint32_t streamType;
    Location location;
};

struct MemoryDescriptor {
    uint64_t startOfMemoryRange;
    Location memory;
};

// The 64-bit teb falls at offset 16, the stack descriptor at 24 and the context location at 40,
// which makes 48 bytes without padding.
struct Thread {
    uint32_t threadId;
    uint32_t suspendCount;
    uint32_t priorityClass;
    uint32_t priority;
    uint64_t teb;
    MemoryDescriptor stack;
    Location threadContext;
};

struct FixedFileInfo {
    uint32_t fields[13];
};

// This record depends on the 4-byte packing. The fields up to miscRecord end at offset 92, and
// reserved0 must follow there; natural alignment would move it to 96 and grow the record from 108
// bytes to 112.
struct Module {
    uint64_t baseOfImage;
    uint32_t sizeOfImage;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint32_t moduleNameRva;
    FixedFileInfo versionInfo;
    Location cvRecord;
    Location miscRecord;
    uint64_t reserved0;
    uint64_t reserved1;
};

struct Exception {
    uint32_t exceptionCode;
    uint32_t exceptionFlags;
    uint64_t exceptionRecord;
    uint64_t exceptionAddress;
    uint32_t numberParameters;
    // Spelled out because 4-byte packing adds no padding of its own; it puts the parameter array
    // at offset 32, so the record is 32 + 15 * 8 = 152 bytes.
    uint32_t unusedAlignment;
    uint64_t exceptionInformation[15];
};

struct ExceptionStream {
    uint32_t threadId;
    // Keeps the exception record at offset 8; without this field the packing would let it start at
    // 4.
    uint32_t alignment;
    Exception exceptionRecord;
    Location threadContext;
};

// The small fields fill the first 8 bytes exactly, and the two 16-bit ones after csdVersionRva
// fill another 4, so every 32-bit field stays aligned.
struct SystemInfo {
    uint16_t processorArchitecture;
    uint16_t processorLevel;
    uint16_t processorRevision;
    uint8_t numberOfProcessors;
    uint8_t productType;
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;
    uint32_t csdVersionRva;
    uint16_t suiteMask;
    uint16_t reserved2;
    uint32_t vendorId[3];
    uint32_t versionInformation;
    uint32_t featureInformation;
    uint32_t amdExtendedCpuFeatures;
};

// flags1 tells a reader which of the later fields hold data; kMiscProcessId vouches for processId.
struct MiscInfo {
    uint32_t sizeOfInfo;
    uint32_t flags1;
    uint32_t processId;
    uint32_t processCreateTime;
    uint32_t processUserTime;
    uint32_t processKernelTime;
};

#pragma pack(pop)

// These checks stop the build when a changed field or packing would shift the file layout.
static_assert(sizeof(Header) == 32 && sizeof(Directory) == 12 && sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108 && sizeof(Exception) == 152 && sizeof(ExceptionStream) == 168);
static_assert(sizeof(SystemInfo) == 56 && sizeof(MiscInfo) == 24);

} // namespace dbghelp
