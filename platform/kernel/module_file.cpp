#include "kernel/module_file.h"

#include <platform/boundary.h>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace platform::kernel {
namespace {

bool ReadAt(int fd, void* data, size_t size, uint64_t at) {
    return pread(fd, data, size, off_t(at)) == ssize_t(size);
}

// Whether the count bytes at offset fit a file of size bytes.
bool Inside(uint64_t offset, uint64_t count, uint64_t size) {
    return offset <= size && count <= size - offset;
}

} // namespace

std::string MappingFault(const std::string& path) {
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
    return {};
}

} // namespace platform::kernel
