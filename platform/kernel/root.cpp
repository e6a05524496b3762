#include <platform/config.h>
#include <platform/root.h>

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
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

// The file in the root that keeps the name of its objects folder.
constexpr const char* kObjectsNameFile = "objects.name";
constexpr const char* kShmPrefix = "/dev/shm/platform-";

// A fresh unguessable name on /dev/shm, or "" when no randomness can be had.
std::string RandomShmName() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        return {};
    std::string name = kShmPrefix + std::to_string(geteuid()) + "-";
    for (unsigned char b : bytes) {
        static const char hex[] = "0123456789abcdef";
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name;
}

std::string ReadLine(const std::string& path) {
    FILE* file = fopen(path.c_str(), "re");
    if (!file)
        return {};
    char line[256] = {};
    bool read = fgets(line, sizeof line, file) != nullptr;
    fclose(file);
    std::string text = read ? line : "";
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// A name objects.name may hold: a folder of ours on /dev/shm, or "objects"
// (the folder inside the root, where there is no /dev/shm).
bool IsObjectsFolderName(const std::string& name) {
    return name == "objects" || (name.compare(0, strlen(kShmPrefix), kShmPrefix) == 0 &&
                                 name.find('/', strlen(kShmPrefix)) == std::string::npos &&
                                 name.find("..") == std::string::npos);
}

// The root's objects folder, as its objects.name says. The first process of
// a root chooses (a random name on /dev/shm, else the folder inside the root)
// and keeps the choice in the root, so every process of the root meets there
// whatever its environment: nothing in it depends on XDG_RUNTIME_DIR, which a
// program started by sudo, su, cron or a service lacks. A root made before
// kept a name already, or kept its objects in the runtime folder, which held
// nothing that outlives its processes. The name is known only inside the root
// (0700), so no other user can take the folder first. Two processes that
// start at once agree through link(), which only one wins.
std::string ObjectsFolder(const std::string& root, std::string* error) {
    const std::string keeper = root + "/" + kObjectsNameFile;
    std::string name = ReadLine(keeper);
    if (name.empty()) {
        struct stat shm {};
        std::string fresh =
            stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? RandomShmName() : "objects";
        std::string draft = keeper + "." + std::to_string(getpid());
        FILE* file = fresh.empty() ? nullptr : fopen(draft.c_str(), "wxe");
        bool written = file && fprintf(file, "%s\n", fresh.c_str()) > 0;
        if (file && fclose(file) != 0)
            written = false;
        if (written && link(draft.c_str(), keeper.c_str()) != 0 && errno != EEXIST)
            written = false;
        unlink(draft.c_str());
        name = ReadLine(keeper);
        if (!written && name.empty()) {
            *error = "cannot keep the name of the named objects' folder in " + keeper;
            return {};
        }
    }
    if (!IsObjectsFolderName(name)) {
        *error = keeper + ": does not name a folder for named objects";
        return {};
    }
    return name == "objects" ? root + "/objects" : name;
}

// Why a folder above the root would let another user replace the root, or ""
// when none would. Whoever may write to a parent (its owner, or anyone when it
// is open for writing) can rename the root away and put a folder of theirs in
// its place, so every parent must belong to us or to root and be closed to
// other writers, unless it is sticky and owned by us or root (as /tmp is),
// where only an entry's owner may rename it.
std::string ParentOpenToOthers(const std::string& root) {
    char resolved[PATH_MAX];
    std::string parent = root.substr(0, root.rfind('/'));
    if (!realpath(parent.empty() ? "/" : parent.c_str(), resolved))
        return parent + ": " + strerror(errno);
    for (std::string folder = resolved;;) {
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0)
            return folder + ": " + strerror(errno);
        bool trusted = st.st_uid == geteuid() || st.st_uid == 0;
        if (!trusted)
            return folder + ": belongs to another user, who could replace the root";
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
            return folder + ": writable by other users, who could replace the root";
        if (folder == "/")
            return {};
        size_t slash = folder.rfind('/');
        folder.resize(slash == 0 ? 1 : slash);
    }
}

Root ResolveRoot() {
    Root root;
    const char* named = getenv(kRootVariable);
    std::string path = (named && *named) ? named : DefaultRootPath();
    if (path.front() != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            root.error = "cannot resolve the relative platform root " + path;
            return root;
        }
        path = std::string(cwd) + "/" + path;
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    CreateParents(path);
    if (std::string why = ParentOpenToOthers(path); !why.empty()) {
        root.error = "the platform root " + path + " is not safe: " + why;
        return root;
    }
    if (std::string why = EnsurePrivateDirectory(path); !why.empty()) {
        root.error = "the platform root " + why;
        return root;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        root.error = "the platform root " + path + ": " + strerror(errno);
        return root;
    }
    // Named objects want tmpfs (futex words, shared sections) in a folder that
    // no other user can create before us.
    std::string objects = ObjectsFolder(path, &root.error);
    if (objects.empty())
        return root;
    if (std::string why = EnsurePrivateDirectory(objects); !why.empty()) {
        root.error = "the named objects' folder " + why;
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
            fprintf(stderr, "platform: unusable: %s\n", root.error.c_str());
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
