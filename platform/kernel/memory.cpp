// The process's own memory, read and described without touching it: reads go
// through the kernel (process_vm_readv, or a pipe where that is not allowed),
// so an unreadable address is an error and never a fault; descriptions come
// from /proc/self/maps, parsed as it streams in, without allocating.
#include <platform/boundary.h>
#include <platform/errors.h>
#include <platform/kernel.h>
#include <platform/memoryapi.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

bool IsThisProcess(HANDLE process) {
    return process == GetCurrentProcess();
}

// The fallback: a write from the memory into a pipe fails with EFAULT where
// the memory cannot be read; what went in is read back out. A write that
// faults part way takes nothing, so each one stays within a page, which is
// readable as a whole or not at all.
ssize_t ReadThroughPipe(const void* address, void* buffer, size_t size) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t done = 0;
    while (done < size) {
        size_t toPageEnd = page - ((reinterpret_cast<uintptr_t>(address) + done) & (page - 1));
        size_t chunk = size - done < toPageEnd ? size - done : toPageEnd;
        ssize_t wrote = write(ends[1], static_cast<const char*>(address) + done, chunk);
        if (wrote <= 0)
            break;
        ssize_t got = read(ends[0], static_cast<char*>(buffer) + done, size_t(wrote));
        if (got != wrote)
            break;
        done += size_t(got);
    }
    close(ends[0]);
    close(ends[1]);
    return ssize_t(done);
}

ssize_t ReadOwnMemory(const void* address, void* buffer, size_t size) {
    iovec local{buffer, size};
    iovec remote{const_cast<void*>(address), size};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got < 0 && (errno == ENOSYS || errno == EPERM))
        return ReadThroughPipe(address, buffer, size);
    return got;
}

// One mapping of /proc/self/maps: its range and its rwxp letters.
struct Mapping {
    uintptr_t start = 0, end = 0;
    char perms[4] = {};
    bool file = false; // a path or a name follows the numbers
};

// Reads /proc/self/maps a block at a time and calls found for each mapping
// until it returns true.
template <class Found> bool EachMapping(Found found) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char block[2048];
    Mapping mapping;
    int field = 0; // 0 start, 1 end, 2 perms, 3.. the rest of the line
    int column = 0;
    bool stop = false;
    ssize_t got;
    while (!stop && (got = read(fd, block, sizeof block)) > 0) {
        for (ssize_t i = 0; i < got && !stop; ++i) {
            char c = block[i];
            if (c == '\n') {
                stop = found(mapping);
                mapping = Mapping{};
                field = 0;
                column = 0;
                continue;
            }
            if (field == 0 && c == '-') {
                field = 1;
            } else if (field <= 1) {
                if (c == ' ') {
                    field = 2;
                    column = 0;
                    continue;
                }
                int digit = c >= 'a' ? c - 'a' + 10 : c - '0';
                uintptr_t& number = field == 0 ? mapping.start : mapping.end;
                number = number * 16 + uintptr_t(digit);
            } else if (field == 2) {
                if (c == ' ')
                    field = 3;
                else if (column < 4)
                    mapping.perms[column++] = c;
            } else if (field >= 3) {
                if (c == ' ') {
                    ++field;
                } else if (field >= 6) {
                    mapping.file = true;
                }
            }
        }
    }
    close(fd);
    return stop;
}

// Copy-on-write applies to private mappings of files only; private memory
// of no file is plainly read-write, as the system names it.
DWORD ProtectOf(const Mapping& mapping) {
    const char* perms = mapping.perms;
    bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
    bool copies = perms[3] == 'p' && mapping.file;
    if (x)
        return w ? (copies ? PAGE_EXECUTE_WRITECOPY : PAGE_EXECUTE_READWRITE)
                 : (r ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
    if (w)
        return copies ? PAGE_WRITECOPY : PAGE_READWRITE;
    return r ? PAGE_READONLY : PAGE_NOACCESS;
}

} // namespace

PLATFORM_API BOOL ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer,
                                    SIZE_T nSize, SIZE_T* lpNumberOfBytesRead) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        if (lpNumberOfBytesRead)
            *lpNumberOfBytesRead = 0;
        if (!IsThisProcess(hProcess)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (nSize == 0) {
            SetLastError(ERROR_SUCCESS);
            return TRUE;
        }
        ssize_t got = ReadOwnMemory(lpBaseAddress, lpBuffer, nSize);
        if (lpNumberOfBytesRead)
            *lpNumberOfBytesRead = got > 0 ? SIZE_T(got) : 0;
        if (got != ssize_t(nSize)) {
            SetLastError(got > 0 ? ERROR_PARTIAL_COPY : ERROR_NOACCESS);
            return FALSE;
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}

PLATFORM_API SIZE_T VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer,
                                 SIZE_T dwLength) {
    return platform::ValueAtBoundary<SIZE_T>(0, [&]() -> SIZE_T {
        if (!lpBuffer || dwLength < sizeof(MEMORY_BASIC_INFORMATION)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t address = reinterpret_cast<uintptr_t>(lpAddress) & ~(page - 1);
        MEMORY_BASIC_INFORMATION info{};
        uintptr_t freeFrom = 0, freeTo = UINTPTR_MAX;
        bool inside = EachMapping([&](const Mapping& mapping) {
            if (mapping.end <= address) {
                freeFrom = mapping.end;
                return false;
            }
            if (mapping.start > address) {
                freeTo = mapping.start;
                return true;
            }
            info.BaseAddress = reinterpret_cast<PVOID>(mapping.start);
            info.AllocationBase = info.BaseAddress;
            info.Protect = info.AllocationProtect = ProtectOf(mapping);
            info.RegionSize = mapping.end - mapping.start;
            info.State = MEM_COMMIT;
            info.Type =
                mapping.file ? (mapping.perms[3] == 's' ? MEM_MAPPED : MEM_IMAGE) : MEM_PRIVATE;
            return true;
        });
        if (!inside || !info.BaseAddress) {
            info = MEMORY_BASIC_INFORMATION{};
            info.BaseAddress = reinterpret_cast<PVOID>(freeFrom > address ? address : freeFrom);
            info.RegionSize = (freeTo == UINTPTR_MAX ? (UINTPTR_MAX & ~(page - 1)) : freeTo) -
                              reinterpret_cast<uintptr_t>(info.BaseAddress);
            info.State = MEM_FREE;
            info.Protect = PAGE_NOACCESS;
        }
        *lpBuffer = info;
        SetLastError(ERROR_SUCCESS);
        return sizeof info;
    });
}
