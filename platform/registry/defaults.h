// What a freshly installed system has in its registry and the system relies
// on: written into a new database once, in the transaction that creates it.
#pragma once

#include <platform/registry.h>

#include <cstddef>
#include <string_view>

namespace platform::registry {

enum class Hive { Machine, User };

// One value (or, with a null name, just a key) of a fresh registry. key is a
// path below the hive's root; data holds exactly the bytes to store.
struct DefaultEntry {
    Hive hive;
    const char* key;
    const char* name;
    DWORD type;
    std::string_view data;
};

struct DefaultTable {
    const DefaultEntry* entries;
    size_t count;
};

DefaultTable Defaults();

} // namespace platform::registry
