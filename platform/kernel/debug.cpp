// Debug output and the folders of the machine.
#include "kernel/debug_log.h"

#include <platform/boundary.h>
#include <platform/config.h>
#include <platform/kernel.h>
#include <platform/realtime.h>
#include <platform/root.h>
#include <platform/trace.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

// The root's debug log, opened once for appending; each string is one write,
// so strings of several processes never interleave.
int DebugLog() {
    static const int fd = [] {
        std::string path = platform::RootFile("debug.log");
        return path.empty() ? -1
                            : open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }();
    return fd;
}

// debug.stderr as last read on a thread that may read the configuration.
std::atomic<bool> copyToStderr{false};

bool CopyToStderr() {
    if (platform::OnRealTimeThread())
        return copyToStderr.load(std::memory_order_relaxed);
    bool on = platform::config::Flag("debug.stderr", false);
    copyToStderr.store(on, std::memory_order_relaxed);
    return on;
}

thread_local bool realTime = false;

UINT CopyPath(const std::string& path, LPSTR buffer, UINT size) {
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (!buffer || size <= path.size()) {
        SetLastError(ERROR_SUCCESS);
        return UINT(path.size() + 1); // the size needed, terminator included
    }
    memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return UINT(path.size());
}

} // namespace

namespace platform {

void EnterRealTimeThread() noexcept {
    kernel::PrepareDebugLog();
    trace::ReadSwitches();
    realTime = true;
}

bool OnRealTimeThread() {
    return realTime;
}

namespace kernel {

void AppendDebugText(const char* text, size_t length) noexcept {
    // Naming the log and reading debug.stderr allocate; debug output is best
    // effort, so a failure there costs the line only.
    try {
        if (int fd = DebugLog(); fd >= 0 && write(fd, text, length) < 0) {
            // Nothing to report to.
        }
        if (CopyToStderr() && write(2, text, length) < 0) {
        }
    } catch (...) {
    }
}

void PrepareDebugLog() noexcept {
    try {
        DebugLog();
        CopyToStderr();
    } catch (...) {
        // Out of memory: the first line tries again.
    }
}

} // namespace kernel
} // namespace platform

PLATFORM_API void OutputDebugStringA(LPCSTR lpOutputString) {
    platform::CallAtBoundary([&] {
        if (lpOutputString)
            platform::kernel::AppendDebugText(lpOutputString, strlen(lpOutputString));
    });
}

PLATFORM_API UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
    return platform::ValueAtBoundary<UINT>(0, [&]() -> UINT {
        static const std::string folder = [] {
            std::string path = platform::RootFile("windows");
            if (!path.empty() && !platform::EnsurePrivateDirectory(path).empty())
                path.clear();
            return path;
        }();
        return CopyPath(folder, lpBuffer, uSize);
    });
}

PLATFORM_API UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
    return platform::ValueAtBoundary<UINT>(
        0, [&]() -> UINT { return CopyPath(platform::ModuleDirectory(), lpBuffer, uSize); });
}
