// Debug output and the folders of the machine.
#include <platform/config.h>
#include <platform/kernel.h>
#include <platform/root.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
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

PLATFORM_API void OutputDebugStringA(LPCSTR lpOutputString) {
    if (!lpOutputString)
        return;
    size_t length = strlen(lpOutputString);
    if (int fd = DebugLog(); fd >= 0 && write(fd, lpOutputString, length) < 0) {
        // Nothing to report to: debug output is best effort.
    }
    if (platform::config::Flag("debug.stderr", false) && write(2, lpOutputString, length) < 0) {
    }
}

PLATFORM_API UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
    static const std::string folder = [] {
        std::string path = platform::RootFile("windows");
        if (!path.empty() && !platform::EnsurePrivateDirectory(path).empty())
            path.clear();
        return path;
    }();
    return CopyPath(folder, lpBuffer, uSize);
}

PLATFORM_API UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
    return CopyPath(platform::ModuleDirectory(), lpBuffer, uSize);
}
