// The registry's handles: the open keys of this process with the rights each
// was opened with, the predefined keys, and what a handle names for one call.
#pragma once

#include "registry/defaults.h"
#include "registry/tree.h"

#include <platform/kernel.h>
#include <platform/registry.h>

#include <string_view>
#include <vector>

namespace platform::registry {

using Path = std::vector<std::string_view>;

// Rights that change a key; none is granted under a read-only hive.
inline constexpr REGSAM kWriteDac = 0x00040000u;
inline constexpr REGSAM kWriteOwner = 0x00080000u;
inline constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | kWriteDac | kWriteOwner;

struct KeyHandle {
    int64_t id;
    Hive hive;
    REGSAM access;
};

// What a handle names for one call: the key `id`, then `prefix` below it.
// Only HKEY_CLASSES_ROOT has a prefix: it is HKLM\SOFTWARE\Classes.
struct Target {
    int64_t id = 0;
    Path prefix;
    Hive hive = Hive::Machine;
    REGSAM access = 0;
    bool predefined = false;
};

bool IsPredefined(HKEY key);

// The target of a handle, or ERROR_INVALID_HANDLE. Callers hold Lock().
LSTATUS Resolve(HKEY key, Target* out);

// A new handle for an open key, and the end of one. Callers hold Lock().
HKEY InsertHandle(const KeyHandle& key);
bool RemoveHandle(HKEY key);

// Whether the hive refuses every change (registry.hklm_readonly); read at
// every call, so that flipping the setting takes effect at once.
bool ReadOnly(Hive hive);

// The rights a request for `desired` grants, generic rights mapped.
REGSAM MapAccess(REGSAM desired, bool readOnly);

} // namespace platform::registry
