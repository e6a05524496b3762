// Modules: ELF shared objects in the system directory (or named by path),
// found by name ignoring letter case, with DllMain called at attach and detach
// and a refusal honoured. A module handle is the module's load address. A
// file shorter than the segments it asks to map is refused before it is mapped.
#include "kernel/module_file.h"

#include <platform/boundary.h>
#include <platform/kernel.h>
#include <platform/root.h>

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace platform::kernel {
namespace {

// One opened object. The load address in base doubles as its handle, dl holds one dlopen count to
// be closed with the record, and each entry in dependencies stands for one reference to give back.
struct Module {
    std::string path;
    std::string fileName;
    void* dl = nullptr;
    uintptr_t base = 0;
    int references = 0;
    // Null when the object has no DllMain of its own, or once a refused dependency has been
    // detached; Attach and Release then skip the call.
    DLLMAIN_PROC entry = nullptr;
    std::vector<Module*> dependencies; // attached on this module's behalf
};

// The services the platform library itself offers answer to their usual names.
const char* const kPlatformNames[] = {"kernel32.dll", "user32.dll",   "advapi32.dll",
                                      "winmm.dll",    "ole32.dll",    "oleaut32.dll",
                                      "msacm32.dll",  "setupapi.dll", "gdi32.dll"};

std::string FileNameOf(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string DirectoryOf(const std::string& path) {
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

// A module name as the loader compares it: no folder, ".dll" when it has no
// extension, and a trailing dot (which means "no extension") dropped.
std::string NormalName(const char* name) {
    std::string file = FileNameOf(name);
    // "foo" becomes "foo.dll", "foo." becomes "foo", and "foo.drv" stays as it is.
    if (!file.empty() && file.back() == '.')
        file.pop_back();
    else if (file.find('.') == std::string::npos)
        file += ".dll";
    return file;
}

uintptr_t BaseOf(void* dl) {
    link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return 0;
    // The dynamic section lies inside the object, so looking up its address yields the true load
    // address. The link map's l_addr would not do: it is an offset, zero for a program linked at a
    // fixed address.
    Dl_info info{};
    if (!dladdr(map->l_ld, &info))
        return 0;
    return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

// The address of a symbol of this very object (not of one it depends on).
void* OwnSymbol(void* dl, uintptr_t base, const char* name) {
    void* symbol = dlsym(dl, name);
    if (!symbol)
        return nullptr;
    // dlsym also searches the objects this one depends on, so a hit counts only when the object
    // containing it has the expected base. Otherwise a module without DllMain would run that of a
    // dependency.
    Dl_info info{};
    if (!dladdr(symbol, &info) || reinterpret_cast<uintptr_t>(info.dli_fbase) != base)
        return nullptr;
    return symbol;
}

// A snapshot of what the dynamic linker has mapped. LoadNew takes one before and one after dlopen
// and treats the difference as what came in with the module. The main program is listed with an
// empty name and is left out.
std::set<std::string> LoadedObjectPaths() {
    std::set<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

// Resolves links so that one file has one spelling, which the comparison in FindByPath relies on.
// A path that cannot be resolved comes back unchanged.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Keeps the table of loaded modules behind one lock, which the public methods take and the private
// ones expect to be held. The program and the platform library have records outside the table;
// their reference count stays at 0 and they are not released.
class Loader {
public:
    Loader() {
        program_.path = ProgramPath();
        program_.fileName = FileNameOf(program_.path);
        program_.dl = dlopen(nullptr, RTLD_NOW);
        program_.base = BaseOf(program_.dl);
        platform_.path = SystemDirectory() + "/libplatform.so";
        platform_.fileName = "libplatform.so";
        // RTLD_NOLOAD gives a handle to the copy already in the process and maps nothing new. The
        // base is taken from the address of one of the library's own functions instead, so it does
        // not hang on this call succeeding.
        platform_.dl = dlopen(platform_.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&GetModuleHandleA), &info))
            platform_.base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    }

    HMODULE Load(const char* name) {
        std::lock_guard lock(mutex_);
        std::string path;
        // A name with a slash is a path and is opened from there. Any other name is reduced to its
        // file name, matched against what is loaded, and only then looked for in the module
        // directory.
        if (strchr(name, '/')) {
            path = RealPath(name);
            if (access(path.c_str(), R_OK) != 0)
                return Fail(ERROR_MOD_NOT_FOUND);
        } else {
            std::string wanted = NormalName(name);
            if (Module* loaded = FindByName(wanted)) {
                if (loaded != &program_ && loaded != &platform_)
                    ++loaded->references;
                return Handle(loaded);
            }
            path = SearchSystemDirectory(wanted);
            if (path.empty())
                return Fail(ERROR_MOD_NOT_FOUND);
            path = RealPath(path);
        }
        // The same file may be loaded already under another name, for instance through a link, so
        // the resolved path is compared before a second record is made.
        if (Module* loaded = FindByPath(path)) {
            ++loaded->references;
            return Handle(loaded);
        }
        return LoadNew(path);
    }

    bool Free(HMODULE handle) {
        std::lock_guard lock(mutex_);
        Module* module = FindByBase(reinterpret_cast<uintptr_t>(handle));
        if (!module) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        // Freeing these two succeeds without effect. Release would take their count from 0 to -1
        // and close them at once.
        if (module != &program_ && module != &platform_)
            Release(module);
        SetLastError(ERROR_SUCCESS);
        return true;
    }

    FARPROC Symbol(HMODULE handle, const char* name) {
        std::lock_guard lock(mutex_);
        Module* module = handle ? FindByBase(reinterpret_cast<uintptr_t>(handle)) : &program_;
        if (!module) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        // A value below 0x10000 is an ordinal and not a pointer: 5 >> 16 is 0. The test has to
        // come before dlsym, which would read the name from that address.
        void* symbol = (reinterpret_cast<uintptr_t>(name) >> 16) == 0
                           ? nullptr // ordinals are not offered
                           : OwnSymbol(module->dl, module->base, name);
        if (!symbol) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        SetLastError(ERROR_SUCCESS);
        return reinterpret_cast<FARPROC>(symbol);
    }

    // Adds no reference, so the handle is good only as long as someone else keeps the module
    // loaded. Any folder in the name is ignored.
    HMODULE Find(const char* name) {
        std::lock_guard lock(mutex_);
        if (!name)
            return Handle(&program_);
        Module* module = FindByName(NormalName(name));
        if (!module)
            return Fail(ERROR_MOD_NOT_FOUND);
        SetLastError(ERROR_SUCCESS);
        return Handle(module);
    }

    // The module's path, or "" when the handle names no module.
    std::string PathOf(HMODULE handle) {
        std::lock_guard lock(mutex_);
        Module* module = handle ? FindByBase(reinterpret_cast<uintptr_t>(handle)) : &program_;
        return module ? module->path : std::string();
    }

private:
    static std::string ProgramPath() {
        char self[PATH_MAX];
        // readlink does not terminate what it writes, hence the byte held back for the zero. On
        // failure the path is empty, which GetModuleFileNameA reports as ERROR_MOD_NOT_FOUND.
        ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0)
            return {};
        self[length] = '\0';
        return self;
    }

    static HMODULE Handle(Module* module) { return reinterpret_cast<HMODULE>(module->base); }

    // The record of a module the dynamic linker has just opened, with one reference.
    static std::unique_ptr<Module> Record(void* dl, const std::string& path) {
        auto module = std::make_unique<Module>();
        module->path = path;
        module->fileName = FileNameOf(path);
        module->dl = dl;
        module->base = BaseOf(dl);
        module->references = 1;
        module->entry = reinterpret_cast<DLLMAIN_PROC>(OwnSymbol(dl, module->base, "DllMain"));
        return module;
    }

    static HMODULE Fail(DWORD error) {
        SetLastError(error);
        return nullptr;
    }

    // The platform's names are tried first, so a file called user32.dll in the module directory is
    // not reached by its bare name, only by a path with a slash.
    Module* FindByName(const std::string& name) {
        for (const char* alias : kPlatformNames)
            if (strcasecmp(alias, name.c_str()) == 0)
                return &platform_;
        for (auto& module : modules_)
            if (strcasecmp(module->fileName.c_str(), name.c_str()) == 0)
                return module.get();
        return nullptr;
    }

    Module* FindByPath(const std::string& path) {
        for (auto& module : modules_)
            if (module->path == path)
                return module.get();
        return nullptr;
    }

    Module* FindByBase(uintptr_t base) {
        if (base == program_.base)
            return &program_;
        if (base == platform_.base)
            return &platform_;
        for (auto& module : modules_)
            if (module->base == base)
                return module.get();
        return nullptr;
    }

    // Compares directory entries one by one because the file system may tell letter cases apart.
    // The result carries the spelling found on disk; of several names differing only in case, the
    // first one listed wins.
    static std::string SearchSystemDirectory(const std::string& name) {
        const std::string folder = ModuleDirectory();
        std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(folder.c_str()), closedir);
        if (!directory)
            return {};
        std::string found;
        while (dirent* entry = readdir(directory.get())) {
            if (strcasecmp(entry->d_name, name.c_str()) == 0) {
                found = folder + "/" + entry->d_name;
                break;
            }
        }
        return found;
    }

    // Opens a file that has no record yet, attaches the dependencies it brought in, then the
    // module itself. Each failure after dlopen has to give back the dependencies attached so far
    // and close dl, since destroying a Module closes nothing.
    HMODULE LoadNew(const std::string& path) {
        // This has to come before dlopen: touching a mapped page that lies wholly past the end of
        // its file raises SIGBUS instead of returning an error.
        if (std::string fault = MappingFault(path); !fault.empty()) {
            OutputDebugStringA(("LoadLibrary: " + fault + "\n").c_str());
            return Fail(ERROR_BAD_EXE_FORMAT);
        }
        std::set<std::string> before = LoadedObjectPaths();
        // RTLD_NOW makes an unresolved function fail the load here and not at its first call;
        // RTLD_LOCAL keeps the module's symbols from resolving references in objects loaded later.
        void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!dl) {
            const char* why = dlerror();
            bool missing = why && strstr(why, "No such file");
            return Fail(missing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
        }
        std::unique_ptr<Module> module;
        try {
            module = Record(dl, path);
            // Modules that this one links against came in with it; they are
            // attached first, once per process, as the modules they are.
            for (const std::string& object : LoadedObjectPaths()) {
                if (before.count(object))
                    continue;
                std::string real = RealPath(object);
                if (real == path || FindByPath(real))
                    continue;
                std::string folder = DirectoryOf(real);
                // Only objects from the system directory, the module directory or the new module's
                // own folder become modules. Other libraries stay with the dynamic linker, without
                // a record or a DllMain call.
                if (folder != SystemDirectory() && folder != RealPath(ModuleDirectory()) &&
                    folder != DirectoryOf(path))
                    continue;
                Module* dependency = AdoptDependency(real);
                if (!dependency)
                    continue;
                if (!Attach(dependency)) {
                    dependency->entry = nullptr; // refused and detached already
                    Release(dependency);
                    Unwind(module.get());
                    dlclose(dl);
                    return Fail(ERROR_DLL_INIT_FAILED);
                }
                // Listed only after its attach succeeded, so Unwind does not release one that
                // refused.
                module->dependencies.push_back(dependency);
            }
            // The record enters the table before DllMain runs, so that DllMain can already use its
            // own handle, for example with GetProcAddress.
            modules_.push_back(std::move(module));
        } catch (...) {
            // Out of memory before the table holds it: undone as a refused load.
            if (module)
                Unwind(module.get());
            dlclose(dl);
            throw;
        }
        // Points at the record on the heap and not into the vector, so it stays valid when DllMain
        // loads further modules and the vector grows.
        Module* added = modules_.back().get();
        if (!Attach(added)) {
            // Done before the search below, because releasing dependencies erases entries from the
            // table and would spoil an iterator.
            Unwind(added);
            // Not simply the last entry: the refused DllMain may have loaded
            // modules of its own after it.
            for (auto it = modules_.begin(); it != modules_.end(); ++it)
                if (it->get() == added) {
                    modules_.erase(it);
                    break;
                }
            dlclose(dl);
            return Fail(ERROR_DLL_INIT_FAILED);
        }
        SetLastError(ERROR_SUCCESS);
        return Handle(added);
    }

    Module* AdoptDependency(const std::string& path) {
        // The object is already mapped; this takes a dlopen count of its own for the record, which
        // the dlclose in Release later gives back.
        void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!dl)
            return nullptr;
        try {
            modules_.push_back(Record(dl, path));
        } catch (...) {
            dlclose(dl);
            throw;
        }
        return modules_.back().get();
    }

    // Process attach; a refusal is followed by the detach, as the real loader does.
    bool Attach(Module* module) {
        if (!module->entry)
            return true;
        HINSTANCE instance = Handle(module);
        if (module->entry(instance, DLL_PROCESS_ATTACH, nullptr))
            return true;
        module->entry(instance, DLL_PROCESS_DETACH, nullptr);
        return false;
    }

    // Lets go of the dependencies attached for a module whose load failed.
    void Unwind(Module* module) {
        // Last attached, first released, so a dependency goes before those attached ahead of it.
        for (auto it = module->dependencies.rbegin(); it != module->dependencies.rend(); ++it)
            Release(*it);
        module->dependencies.clear();
    }

    // Gives back one reference. After two loads the count is 2: the first release leaves 1 and
    // returns, the second reaches 0 and takes the module down.
    void Release(Module* module) {
        if (--module->references > 0)
            return;
        // Detach runs while the module is still mapped, still in the table and its dependencies
        // still attached, so DllMain can use all of them.
        if (module->entry)
            module->entry(Handle(module), DLL_PROCESS_DETACH, nullptr);
        // Both are saved first because erasing the table entry destroys the record. The search
        // starts only after DllMain has returned, since that call may itself have changed the
        // table.
        std::vector<Module*> dependencies = std::move(module->dependencies);
        void* dl = module->dl;
        for (auto it = modules_.begin(); it != modules_.end(); ++it) {
            if (it->get() == module) {
                modules_.erase(it);
                break;
            }
        }
        dlclose(dl);
        for (auto it = dependencies.rbegin(); it != dependencies.rend(); ++it)
            Release(*it);
    }

    std::recursive_mutex mutex_; // the loader lock: DllMain may load modules itself
    // Held by pointer so that the Module addresses kept in dependencies and in local variables
    // survive growth and erasure of other entries.
    std::vector<std::unique_ptr<Module>> modules_;
    Module program_;
    Module platform_;
};

// Built on first use, and only once even if several threads arrive together, as the language
// guarantees for a local static.
Loader& TheLoader() {
    static Loader* loader = new Loader; // modules stay loaded until the process ends
    return *loader;
}

} // namespace
} // namespace platform::kernel

using namespace platform::kernel;

PLATFORM_API HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    return platform::ValueAtBoundary<HMODULE>(nullptr, [&]() -> HMODULE {
        // Load reads the name straight away, so null must stop here; an empty name would otherwise
        // be turned into ".dll" and searched for.
        if (!lpLibFileName || !*lpLibFileName) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return TheLoader().Load(lpLibFileName);
    });
}

PLATFORM_API BOOL FreeLibrary(HMODULE hLibModule) {
    return platform::ValueAtBoundary<BOOL>(FALSE,
                                           [&]() -> BOOL { return TheLoader().Free(hLibModule); });
}

PLATFORM_API FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    return platform::ValueAtBoundary<FARPROC>(nullptr, [&]() -> FARPROC {
        // A null name reports ERROR_PROC_NOT_FOUND whatever the handle, as the module is not
        // looked up.
        if (!lpProcName) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return TheLoader().Symbol(hModule, lpProcName);
    });
}

PLATFORM_API HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
    return platform::ValueAtBoundary<HMODULE>(
        nullptr, [&]() -> HMODULE { return TheLoader().Find(lpModuleName); });
}

PLATFORM_API DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    return platform::ValueAtBoundary<DWORD>(0, [&]() -> DWORD {
        std::string path = TheLoader().PathOf(hModule);
        if (path.empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        if (!lpFilename || nSize == 0) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // The terminator needs a place too. A path of 10 characters fits when nSize is 11 and
        // returns 10; with nSize 10, 9 characters and the zero are written and 10 is returned. A
        // result equal to nSize therefore means the path was cut.
        if (path.size() >= nSize) {
            // Cut to fit and terminated, as newer systems do.
            memcpy(lpFilename, path.data(), nSize - 1);
            lpFilename[nSize - 1] = '\0';
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return nSize;
        }
        memcpy(lpFilename, path.c_str(), path.size() + 1);
        SetLastError(ERROR_SUCCESS);
        return DWORD(path.size());
    });
}
