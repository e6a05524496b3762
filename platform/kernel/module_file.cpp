/*
 * Reads a shared object's ELF headers and compares them with the file's length, then walks
 * depth-first through the objects it needs. MappingFault starts the walk with an empty set of seen
 * paths, and Fault checks one file, takes its dependencies from NeededNames and calls itself on
 * those it finds on disk. The first fault met ends the walk and passes up unchanged. An empty
 * string also covers files that cannot be opened or are not ELF of this pointer size.
 */
#include "kernel/module_file.h"

#include <platform/boundary.h>
#include <platform/root.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <vector>

namespace platform::kernel {
namespace {

bool ReadAt(int fd, void* data, size_t size, uint64_t at) {
    // A short read counts as failure, so callers use the buffer only when it is completely filled.
    return pread(fd, data, size, off_t(at)) == ssize_t(size);
}

// Whether the count bytes at offset fit a file of size bytes.
bool Inside(uint64_t offset, uint64_t count, uint64_t size) {
    // Subtracting after the first test avoids the wraparound that offset + count could suffer.
    // With size 100 and offset 90, a count of 10 fits and 11 does not.
    return offset <= size && count <= size - offset;
}

// The names in the dynamic section's DT_NEEDED entries, read through the
// loadable segment that holds its string table. Anything odd gives fewer
// names: the dynamic linker judges those files itself.
std::vector<std::string> NeededNames(int fd, const std::vector<ElfW(Phdr)>& segments,
                                     uint64_t size) {
    std::vector<std::string> names;
    for (const ElfW(Phdr) & dynamic : segments) {
        if (dynamic.p_type != PT_DYNAMIC || !Inside(dynamic.p_offset, dynamic.p_filesz, size))
            continue;
        std::vector<ElfW(Dyn)> entries(dynamic.p_filesz / sizeof(ElfW(Dyn)));
        if (!ReadAt(fd, entries.data(), entries.size() * sizeof(ElfW(Dyn)), dynamic.p_offset))
            return names;
        uint64_t strtab = 0, strsz = 0;
        // Name offsets are collected first because DT_STRTAB and DT_STRSZ may come after the
        // DT_NEEDED entries.
        std::vector<uint64_t> needed;
        for (const ElfW(Dyn) & entry : entries) {
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag == DT_STRTAB)
                strtab = entry.d_un.d_ptr;
            else if (entry.d_tag == DT_STRSZ)
                strsz = entry.d_un.d_val;
            else if (entry.d_tag == DT_NEEDED)
                needed.push_back(entry.d_un.d_val);
        }
        // DT_STRTAB is a virtual address, so it is turned into a file offset through the segment
        // covering it: with p_vaddr 0x1000, p_offset 0x400 and strtab 0x1200, the read starts at
        // 0x600. The 1 MiB cap bounds the allocation, since strsz comes from the file.
        for (const ElfW(Phdr) & load : segments) {
            if (load.p_type != PT_LOAD || strtab < load.p_vaddr ||
                strtab - load.p_vaddr >= load.p_filesz || strsz > (1u << 20))
                continue;
            std::string table(strsz, '\0');
            if (!ReadAt(fd, table.data(), strsz, strtab - load.p_vaddr + load.p_offset))
                return names;
            for (uint64_t at : needed)
                if (at < table.size())
                    names.push_back(table.c_str() + at);
            return names;
        }
    }
    return names;
}

// "/a.so" gives an empty string, which still works once the caller appends "/" and a name.
std::string DirectoryOf(const std::string& path) {
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

bool IsLoaded(const std::string& name) {
    // RTLD_NOLOAD yields a handle only for an object already loaded; that handle adds a reference,
    // which dlclose drops again.
    void* loaded = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (loaded)
        dlclose(loaded);
    return loaded != nullptr;
}

std::string Fault(const std::string& path, std::set<std::string>& seen) {
    // Recording the path before any check ends dependency cycles and spares shared dependencies a
    // second reading.
    if (!seen.insert(path).second)
        return {};
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const uint64_t size = uint64_t(st.st_size);
    ElfW(Ehdr) header{};
    if (!ReadAt(fd.get(), &header, sizeof header, 0) ||
        memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_phentsize != sizeof(ElfW(Phdr)))
        return {};
    // e_phnum has 16 bits, so this product cannot overflow and the vector below stays small.
    const uint64_t tableSize = uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
    if (!Inside(header.e_phoff, tableSize, size))
        return path + ": the program headers lie beyond the end of the file (" +
               std::to_string(size) + " bytes)";
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (tableSize && !ReadAt(fd.get(), segments.data(), tableSize, header.e_phoff))
        return path + ": the program headers cannot be read";
    for (const ElfW(Phdr) & segment : segments)
        if (segment.p_type == PT_LOAD && !Inside(segment.p_offset, segment.p_filesz, size))
            return path + ": truncated, " + std::to_string(size) +
                   " bytes where its segments need " +
                   std::to_string(segment.p_offset + segment.p_filesz);
    // The modules it links against come in with it, from beside it or from
    // the system directory; those not loaded yet are mapped too.
    for (const std::string& name : NeededNames(fd.get(), segments, size)) {
        if (name.find('/') != std::string::npos || IsLoaded(name))
            continue;
        for (const std::string& folder : {DirectoryOf(path), SystemDirectory()}) {
            std::string candidate = folder + "/" + name;
            if (access(candidate.c_str(), F_OK) != 0)
                continue;
            if (std::string fault = Fault(candidate, seen); !fault.empty())
                return fault;
            // The first folder that has the file decides; a name found in neither is passed over
            // without a fault.
            break;
        }
    }
    return {};
}

} // namespace

std::string MappingFault(const std::string& path) {
    std::set<std::string> seen;
    return Fault(path, seen);
}

} // namespace platform::kernel
