// Module snapshots over the loaded-object list of the dynamic linker. A
// snapshot is one anonymous mapping holding its entries, so taking it needs no
// allocator; the linker's list lock is recursive, so a fault inside the linker
// on the same thread does not stop the walk either.
#include "kernel/direct_handles.h"

#include <platform/boundary.h>
#include <platform/errors.h>
#include <platform/kernel.h>
#include <platform/tlhelp32.h>

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace platform::kernel {
namespace {

// One loaded object as the walk found it: its page-aligned start, the bytes from there to the end
// of its highest segment, and its path, cut to fit and terminated.
struct SnapshotEntry {
    uintptr_t base;
    uintptr_t size;
    char path[MAX_PATH];
};

// Header and entries share one mapping. The entries array is declared with one element but runs on
// to capacity elements. Entries below count are complete, and next is the read position, kept here
// so that it belongs to the handle.
struct Snapshot {
    size_t mappedSize;
    size_t capacity;
    size_t count;
    size_t next; // the entry Module32Next gives
    SnapshotEntry entries[1];
};

size_t CountObjects() {
    size_t count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info*, size_t, void* data) { return ++*static_cast<size_t*>(data), 0; }, &count);
    return count;
}

// Copies at most MAX_PATH - 1 bytes, always terminated.
void CopyPath(char* target, const char* source) {
    // strnlen stops at the limit, so a longer source is cut, not overrun. The target must have
    // room for MAX_PATH bytes.
    size_t length = strnlen(source, MAX_PATH - 1);
    memcpy(target, source, length);
    target[length] = '\0';
}

// Callback of dl_iterate_phdr: returning 0 goes on to the next object, anything else ends the
// walk. An object that is skipped leaves count alone, so the next one reuses its slot.
int AddObject(dl_phdr_info* info, size_t, void* data) {
    auto* snapshot = static_cast<Snapshot*>(data);
    // A full snapshot ends the walk and keeps what it has; writing on would run past the mapping.
    if (snapshot->count == snapshot->capacity)
        return 1;
    const char* name = info->dlpi_name;
    // The linker reports the main program with an empty name, so its path has to come from
    // /proc/self/exe below.
    bool program = !name || !*name;
    if (!program && name[0] != '/')
        return 0; // the kernel's virtual object has no file
    // The extent spans all PT_LOAD segments, gaps included. Segments at offsets 0 (size 0x1800)
    // and 0x2e10 (size 0x400) give low = load address and high = load address + 0x3210.
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        uintptr_t start = info->dlpi_addr + header.p_vaddr;
        if (start < low)
            low = start;
        if (start + header.p_memsz > high)
            high = start + header.p_memsz;
    }
    // True when there was no loadable segment, since low and high then keep their starting values.
    if (low >= high)
        return 0;
    const uintptr_t page = uintptr_t(getpagesize());
    SnapshotEntry& entry = snapshot->entries[snapshot->count];
    // Rounds down to the page: with 4096-byte pages, 0x401234 becomes 0x401000. The size counts
    // from this rounded base, and its end is not rounded up.
    entry.base = low & ~(page - 1);
    entry.size = high - entry.base;
    if (program) {
        ssize_t length = readlink("/proc/self/exe", entry.path, MAX_PATH - 1);
        if (length <= 0)
            return 0;
        // readlink does not terminate its result; the length passed to it left a byte for this.
        entry.path[length] = '\0';
    } else {
        CopyPath(entry.path, name);
    }
    ++snapshot->count;
    return 0;
}

Snapshot* SnapshotOf(HANDLE handle) {
    uintptr_t value = 0;
    if (!LookupDirectHandle(handle, DirectKind::Snapshot, &value)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<Snapshot*>(value);
}

// Both checks come before next moves, so a call that fails does not use up an entry.
bool Give(Snapshot* snapshot, LPMODULEENTRY32 entry) {
    if (!entry || entry->dwSize < sizeof(MODULEENTRY32)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    if (snapshot->next >= snapshot->count) {
        SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    const SnapshotEntry& from = snapshot->entries[snapshot->next++];
    entry->th32ModuleID = 1;
    entry->th32ProcessID = DWORD(getpid());
    entry->GlblcntUsage = entry->ProccntUsage = 0xFFFF; // loaded for the life of the process
    entry->modBaseAddr = reinterpret_cast<BYTE*>(from.base);
    entry->modBaseSize = DWORD(from.size);
    entry->hModule = reinterpret_cast<HMODULE>(from.base);
    CopyPath(entry->szExePath, from.path);
    // The module name is the part after the last slash: "/usr/lib/libm.so.6" gives "libm.so.6".
    const char* slash = strrchr(from.path, '/');
    const char* file = slash ? slash + 1 : from.path;
    size_t length = strnlen(file, MAX_MODULE_NAME32);
    memcpy(entry->szModule, file, length);
    entry->szModule[length] = '\0';
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace

void ReleaseSnapshot(uintptr_t value) {
    auto* snapshot = reinterpret_cast<Snapshot*>(value);
    // mappedSize lies inside the mapping itself; it is read as an argument before munmap takes the
    // memory away.
    munmap(snapshot, snapshot->mappedSize);
}

} // namespace platform::kernel

using namespace platform::kernel;

PLATFORM_API HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID) {
    return platform::ValueAtBoundary<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
        if (!(dwFlags & (TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32)) ||
            (th32ProcessID != 0 && th32ProcessID != DWORD(getpid()))) {
            SetLastError(ERROR_NOT_SUPPORTED); // only the modules of this process are offered
            return INVALID_HANDLE_VALUE;
        }
        // Room for objects loaded between the count and the walk.
        size_t capacity = CountObjects() + 16;
        // With 20 objects counted, capacity is 36 and the mapping holds the header plus 36
        // entries.
        size_t size = offsetof(Snapshot, entries) + capacity * sizeof(SnapshotEntry);
        void* memory =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return INVALID_HANDLE_VALUE;
        }
        // Anonymous pages start zeroed, so count and next are already 0.
        auto* snapshot = static_cast<Snapshot*>(memory);
        snapshot->mappedSize = size;
        snapshot->capacity = capacity;
        dl_iterate_phdr(AddObject, snapshot);
        HANDLE handle =
            InsertDirectHandle(DirectKind::Snapshot, reinterpret_cast<uintptr_t>(snapshot));
        // Without a handle nothing else refers to the mapping, so it is released here.
        if (!handle) {
            munmap(memory, size);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return INVALID_HANDLE_VALUE;
        }
        SetLastError(ERROR_SUCCESS);
        return handle;
    });
}

PLATFORM_API BOOL Module32First(HANDLE hSnapshot, LPMODULEENTRY32 lpme) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        Snapshot* snapshot = SnapshotOf(hSnapshot);
        if (!snapshot)
            return FALSE;
        // Rewinds, so a caller can walk the same snapshot again.
        snapshot->next = 0;
        return Give(snapshot, lpme);
    });
}

PLATFORM_API BOOL Module32Next(HANDLE hSnapshot, LPMODULEENTRY32 lpme) {
    return platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        Snapshot* snapshot = SnapshotOf(hSnapshot);
        if (!snapshot)
            return FALSE;
        // On a fresh snapshot next is 0, so calling this without Module32First gives the first
        // entry.
        return Give(snapshot, lpme);
    });
}
