#include <platform/config.h>
#include <platform/root.h>

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::string DefaultRootPath() {
    if (const char* data = getenv("XDG_DATA_HOME"); data && *data == '/')
        return std::string(data) + "/platform-root";
    const char* home = getenv("HOME");
    if (!home || !*home) {
        if (const passwd* pw = getpwuid(geteuid()))
            home = pw->pw_dir;
    }
    return std::string(home ? home : "/tmp") + "/.local/share/platform-root";
}

// Creates every missing parent of path with the default mode, like mkdir -p.
void CreateParents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
}

Root ResolveRoot() {
    Root root;
    const char* named = getenv(kRootVariable);
    std::string path = (named && *named) ? named : DefaultRootPath();
    if (path.front() != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            root.error = "cannot resolve the relative root " + path;
            return root;
        }
        path = std::string(cwd) + "/" + path;
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    CreateParents(path);
    if (std::string why = EnsurePrivateDirectory(path); !why.empty()) {
        root.error = why;
        return root;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        root.error = path + ": " + strerror(errno);
        return root;
    }
    // Named objects want tmpfs (futex words, shared sections); the directory is
    // keyed by the root's identity, so two roots never share an object.
    char objects[256];
    struct stat shm {};
    if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode))
        snprintf(objects, sizeof objects, "/dev/shm/platform-%u-%llx-%llx", geteuid(),
                 (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
    else
        snprintf(objects, sizeof objects, "%s/objects", path.c_str());
    if (std::string why = EnsurePrivateDirectory(objects); !why.empty()) {
        root.error = why;
        return root;
    }
    root.ok = true;
    root.path = path;
    root.objects = objects;
    return root;
}

} // namespace

std::string EnsurePrivateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return path + ": " + strerror(errno);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return path + ": " + strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return path + ": not a directory";
    if (st.st_uid != geteuid())
        return path + ": belongs to another user";
    if ((st.st_mode & 077) != 0)
        return path + ": open to other users (mode must be 0700)";
    return {};
}

const Root& TheRoot() {
    static Root root;
    static std::once_flag once;
    std::call_once(once, [] {
        root = ResolveRoot();
        if (!root.ok)
            fprintf(stderr, "platform: the platform root is unusable: %s\n", root.error.c_str());
    });
    return root;
}

std::string RootFile(std::string_view relative) {
    const Root& root = TheRoot();
    if (!root.ok)
        return {};
    return root.path + "/" + std::string(relative);
}

const std::string& SystemDirectory() {
    static const std::string directory = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&SystemDirectory), &info) || !info.dli_fname)
            return std::string(".");
        char resolved[PATH_MAX];
        std::string file = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
        size_t slash = file.rfind('/');
        return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
    }();
    return directory;
}

std::string ModuleDirectory() {
    return config::Text("system.directory", SystemDirectory());
}

} // namespace platform
