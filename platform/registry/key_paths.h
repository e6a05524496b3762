// Paths below a key: splitting a subkey path and walking it in the tree.
#pragma once

#include "registry/handles.h"
#include "registry/store.h"

namespace platform::registry {

// Splits a subkey path at its backslashes. A trailing backslash is allowed; a
// leading one or an empty segment is not.
LSTATUS SplitPath(const char* subkey, Path* out);

// The key `path` names below `at`, or ERROR_FILE_NOT_FOUND.
LSTATUS Walk(Db& db, KeyRow at, const Path& path, KeyRow* out);

// The key a target starts at, which an open handle finds gone once any
// process deleted it (ids are never reused).
LSTATUS Start(Db& db, const Target& target, KeyRow* out);

// The key a target names: its start, then its prefix.
LSTATUS Live(Db& db, const Target& target, KeyRow* out);

// The key `path` names below the key a target names.
LSTATUS LiveBelow(Db& db, const Target& target, const Path& path, KeyRow* out);

Path Join(const Path& prefix, const Path& path);

} // namespace platform::registry
