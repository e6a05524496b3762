// The I/O procedure of memory images: the caller's block, which never grows.
#include "winmm/mmio_procedure.h"

#include <cstring>

namespace platform::mmio {
namespace {

// Works directly in the caller's block, which it neither copies nor frees, so the block must
// outlive the file.
class MemoryFile final : public IoProcedure {
public:
    MemoryFile(char* block, LONG size, bool writable)
        : block_(block), size_(size), writable_(writable) {}

    LONG Read(char* data, LONG count) override {
        LONG n = Available(count);
        if (n > 0)
            memcpy(data, block_ + position_, size_t(n));
        position_ += n;
        return n;
    }

    LONG Write(const char* data, LONG count) override {
        if (!writable_)
            return -1;
        // A write that runs into the end of the block is cut short, and one starting there returns
        // 0; -1 is kept for read-only images.
        LONG n = Available(count);
        if (n > 0)
            memcpy(block_ + position_, data, size_t(n));
        position_ += n;
        return n;
    }

    LONG Seek(LONG offset, int origin) override {
        long long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? position_ : size_;
        if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END)
            return -1;
        long long target = base + offset;
        // Positions beyond size_ are accepted; reads and writable writes there transfer 0 bytes.
        if (target < 0 || target > MAXLONG)
            return -1;
        position_ = LONG(target);
        return position_;
    }

    MMRESULT Close() override { return MMSYSERR_NOERROR; }
    FOURCC Kind() const override { return FOURCC_MEM; }

private:
    LONG Available(LONG count) const {
        if (count <= 0 || position_ >= size_)
            return 0;
        // At position 90 of 100, a request for 20 gives 10. Comparing with the remainder avoids
        // the sum position_ + count, which could overflow.
        return count < size_ - position_ ? count : size_ - position_;
    }

    char* block_;
    LONG size_;
    LONG position_ = 0;
    bool writable_;
};

} // namespace

std::unique_ptr<IoProcedure> OpenMemoryFile(char* block, LONG size, DWORD flags) {
    // MMIO_WRITE and MMIO_READWRITE both make the image writable; MMIO_CREATE alone does not.
    return std::make_unique<MemoryFile>(block, size, (flags & MMIO_RWMODE) != MMIO_READ);
}

} // namespace platform::mmio
