/*
 * Serves reads, writes and seeks from a single window of buffered bytes and turns to the I/O
 * procedure when the window cannot help. The caller's position and the procedure's own offset are
 * tracked apart, so each direct transfer must update diskOffset_ and each access must first move
 * the procedure to where it is needed. Changed bytes have to be flushed before the window is moved
 * or refilled, since Rebase simply drops its contents. Read and Write report the bytes already
 * moved when a later step fails, and -1 only if there were none.
 */
#include "winmm/mmio_file.h"

#include <algorithm>
#include <cstring>

namespace platform::mmio {

MmioFile::MmioFile(std::unique_ptr<IoProcedure> io, DWORD flags, char* buffer, LONG capacity)
    : io_(std::move(io)), flags_(flags), buffer_(buffer), capacity_(capacity) {
    if (!buffer_ && capacity_ > 0) {
        ownBuffer_.resize(size_t(capacity_));
        buffer_ = ownBuffer_.data();
    }
}

bool MmioFile::MoveDisk(LONG offset) {
    if (diskOffset_ == offset)
        return true;
    LONG reached = io_->Seek(offset, SEEK_SET);
    if (reached < 0)
        return false;
    diskOffset_ = reached;
    // If the procedure lands elsewhere, its real offset is kept but the move counts as failed.
    return reached == offset;
}

void MmioFile::Rebase(LONG offset) {
    bufferOffset_ = offset;
    next_ = valid_ = 0;
}

LONG MmioFile::Read(char* data, LONG count) {
    if (count < 0)
        return -1;
    LONG done = 0;
    while (done < count) {
        if (next_ < valid_) {
            LONG n = std::min(valid_ - next_, count - done);
            memcpy(data + done, buffer_ + next_, size_t(n));
            next_ += n;
            done += n;
            continue;
        }
        LONG at = Tell();
        // The window is used up and about to be replaced, so its changes go out first. The flush
        // may leave the procedure at another offset, hence the move after it.
        if (Flush() != MMSYSERR_NOERROR || !MoveDisk(at))
            return done ? done : -1;
        LONG wanted = count - done;
        // Requests as large as the buffer bypass it rather than pass through it.
        bool direct = wanted >= capacity_;
        // With an 8192-byte buffer holding 2000 unread bytes, a read of 12000 copies 2000 and
        // fetches 10000 directly. A read of 5000 refills the buffer and copies 3000 from it.
        LONG got = direct ? io_->Read(data + done, wanted) : io_->Read(buffer_, capacity_);
        if (got < 0)
            return done ? done : -1;
        diskOffset_ += got;
        if (direct) {
            done += got;
            Rebase(diskOffset_);
            break;
        }
        // Must come before valid_ is set, because Rebase clears it.
        Rebase(at);
        valid_ = got;
        if (got == 0)
            break;
    }
    return done;
}

LONG MmioFile::Write(const char* data, LONG count) {
    if (count < 0)
        return -1;
    LONG done = 0;
    while (done < count) {
        LONG wanted = count - done;
        // Only an empty, clean window may be bypassed, or older bytes would be overtaken. Without
        // a buffer this always holds, so the full-window branch below, which would loop forever at
        // capacity 0, is not reached.
        if (!dirty_ && next_ == 0 && valid_ == 0 && wanted >= capacity_) {
            if (!MoveDisk(bufferOffset_))
                return done ? done : -1;
            LONG put = io_->Write(data + done, wanted);
            if (put < 0)
                return done ? done : -1;
            diskOffset_ += put;
            done += put;
            Rebase(diskOffset_);
            break;
        }
        // With 3 bytes written to an 8-byte buffer, a write of 20 copies 5, flushes here, then
        // sends the remaining 15 directly.
        if (next_ == capacity_) {
            LONG at = Tell();
            if (Flush() != MMSYSERR_NOERROR)
                return done ? done : -1;
            Rebase(at);
            continue;
        }
        LONG n = std::min(capacity_ - next_, wanted);
        // Keeps the position within a LONG, so that Tell cannot overflow.
        if (MAXLONG - Tell() < n)
            return done ? done : -1;
        memcpy(buffer_ + next_, data + done, size_t(n));
        next_ += n;
        // Overwriting bytes in the middle of the window must not shorten its valid region.
        valid_ = std::max(valid_, next_);
        dirty_ = true;
        done += n;
    }
    return done;
}

LONG MmioFile::Seek(LONG offset, int origin) {
    long long target;
    switch (origin) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = (long long)Tell() + offset;
        break;
    case SEEK_END: {
        // Buffered bytes may reach past the end the procedure knows of, so they are written before
        // it is asked for the end.
        if (Flush() != MMSYSERR_NOERROR)
            return -1;
        LONG end = io_->Seek(0, SEEK_END);
        if (end < 0)
            return -1;
        diskOffset_ = end;
        Rebase(end);
        target = (long long)end + offset;
        break;
    }
    default:
        return -1;
    }
    if (target < 0 || target > MAXLONG)
        return -1;
    // A target inside the window only moves next_ and leaves changes unflushed. The upper bound is
    // included: with 50 valid bytes from offset 100, seeking to 150 sets next_ to 50.
    if (target >= bufferOffset_ && target <= (long long)bufferOffset_ + valid_) {
        next_ = LONG(target - bufferOffset_);
        return LONG(target);
    }
    if (Flush() != MMSYSERR_NOERROR || !MoveDisk(LONG(target)))
        return -1;
    Rebase(LONG(target));
    return LONG(target);
}

MMRESULT MmioFile::Flush() {
    if (!dirty_)
        return MMSYSERR_NOERROR;
    if (!MoveDisk(bufferOffset_))
        return MMIOERR_CANNOTSEEK;
    LONG put = io_->Write(buffer_, valid_);
    if (put > 0)
        diskOffset_ += put;
    // After a short write the window stays dirty, so the next flush starts again from
    // bufferOffset_ with all of it.
    if (put != valid_)
        return MMIOERR_CANNOTWRITE;
    dirty_ = false;
    return MMSYSERR_NOERROR;
}

MMRESULT MmioFile::Close() {
    MMRESULT flushed = Flush();
    // The procedure is closed even if the flush failed; the flush error is the one reported.
    MMRESULT closed = io_->Close();
    return flushed != MMSYSERR_NOERROR ? flushed : closed;
}

void MmioFile::GetInfo(MMIOINFO& info, HMMIO self) const {
    info = MMIOINFO{};
    info.dwFlags = flags_ | (dirty_ ? MMIO_DIRTY : 0);
    info.fccIOProc = io_->Kind();
    info.cchBuffer = capacity_;
    // Without a buffer the four pointers stay null from the reset above.
    if (capacity_ > 0) {
        info.pchBuffer = buffer_;
        info.pchNext = buffer_ + next_;
        info.pchEndRead = buffer_ + valid_;
        info.pchEndWrite = buffer_ + capacity_;
    }
    info.lBufOffset = bufferOffset_;
    info.lDiskOffset = diskOffset_;
    info.adwInfo[0] = io_->Info();
    info.hmmio = self;
}

} // namespace platform::mmio
