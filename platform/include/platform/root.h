// The platform root: one directory that is one "machine" (registry, Windows
// directory, simulated hardware, configuration), named by one environment
// variable. Everything in it is private to the user who owns it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#define PLATFORM_CXX_API __attribute__((visibility("default")))

namespace platform {

// The only environment variable the platform reads.
inline constexpr const char* kRootVariable = "PLATFORM_ROOT";

struct Root {
    bool ok = false;
    std::string path;    // absolute path of the root directory
    std::string objects; // where the root's named kernel objects live (tmpfs)
    std::string error;   // why the root is unusable, when !ok
};

// The root of this process, resolved and created (mode 0700) on first use:
// $PLATFORM_ROOT, else $XDG_DATA_HOME/platform-root, else
// ~/.local/share/platform-root. It never changes for the life of a process.
PLATFORM_CXX_API const Root& TheRoot();

// Path of a file or folder inside the root ("" when the root is unusable).
PLATFORM_CXX_API std::string RootFile(std::string_view relative);

// Creates a private folder (0700) if missing and checks that an existing one
// belongs to this user and is not open to others. Returns "" or a reason.
PLATFORM_CXX_API std::string EnsurePrivateDirectory(const std::string& path);

// Who holds the root's named object `name` (an event or a shared section), as
// the kernel's file locks tell, or when they show nobody the processes' open
// files, which a busy lock table cannot hide: one process id for every open
// of the object, so a process with two handles to it is there twice, and a
// process that died (even by SIGKILL) holds nothing. Empty when nobody does.
PLATFORM_CXX_API std::vector<int> NamedObjectHolders(const char* name);
// The same from the lock table alone: a fraction of a millisecond where the
// open files take many, but a busy table may hide a holder, so an empty
// answer is a guess to be confirmed by NamedObjectHolders.
PLATFORM_CXX_API std::vector<int> NamedObjectLockHolders(const char* name);
// Whether any process, this one included, holds the named object: its own
// lock asked directly, so exact and quick where reading the lock table may
// wait milliseconds for the kernel's other lock users on a busy machine.
PLATFORM_CXX_API bool NamedObjectHeld(const char* name);

// The folder that holds the platform library and the system's modules.
PLATFORM_CXX_API const std::string& SystemDirectory();

// Where LoadLibraryA looks for modules named without a folder: the system
// directory, unless the root's configuration names another (system.directory).
PLATFORM_CXX_API std::string ModuleDirectory();

} // namespace platform
