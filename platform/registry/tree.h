// The keys and values as rows: every SQL statement of the registry is here.
//
// keys:       id (AUTOINCREMENT, so a deleted key's id is never reused and an
//             old handle can tell its key is gone), parent (0 for the root of
//             a hive), name as created, fold (the name with ASCII letters in
//             upper case: equality and enumeration order), class, volatile,
//             written (last write, FILETIME ticks). UNIQUE (parent, fold).
// key_values: id (AUTOINCREMENT: creation order; an overwrite keeps the row),
//             key, name, fold, type, data (exactly the bytes set).
//             UNIQUE (key, fold).
#pragma once

#include "registry/store.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

// The roots of the two stored hives; HKEY_CLASSES_ROOT is a key below the first.
inline constexpr int64_t kMachineRootId = 1;
inline constexpr int64_t kUserRootId = 2;

// Bumped when the layout changes; 0 means a fresh database.
inline constexpr int kSchemaVersion = 1;

// Key and value names compare with ASCII letters folded to upper case, as the
// platform sorts them ("_" after the letters); other bytes compare as they are.
std::string Fold(std::string_view name);

// Now, in FILETIME ticks (100 ns since 1601-01-01).
uint64_t NowFileTime();

int SchemaVersion(Db& db);
// Creates the tables and the hive roots and stamps the version; in a write
// transaction, once.
void CreateSchema(Db& db);

struct KeyRow {
    int64_t id = 0;
    int64_t parent = 0;
    bool isVolatile = false;
};

bool FindKey(Db& db, int64_t id, KeyRow* out);
bool FindChild(Db& db, int64_t parent, std::string_view name, KeyRow* out);
int64_t InsertKey(Db& db, int64_t parent, std::string_view name, std::string_view className,
                  bool isVolatile);
// Marks a key as written now.
void Touch(Db& db, int64_t id);
bool HasChildren(Db& db, int64_t id);
// Deletes a key's subkeys and values, and the key itself when include_top.
void DeleteTree(Db& db, int64_t top, bool includeTop);

struct ValueRow {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

bool GetValue(Db& db, int64_t key, std::string_view name, ValueRow* out);
void PutValue(Db& db, int64_t key, std::string_view name, DWORD type, const BYTE* data,
              size_t size);
bool DeleteValue(Db& db, int64_t key, std::string_view name);

struct SubkeyRow {
    std::string name;
    std::string className;
    uint64_t written = 0;
};

// The index-th subkey in enumeration order, the index-th value in creation order.
bool SubkeyAt(Db& db, int64_t parent, DWORD index, SubkeyRow* out);
bool ValueAt(Db& db, int64_t key, DWORD index, ValueRow* out);

struct KeyInfo {
    std::string className;
    uint64_t written = 0;
    DWORD subkeys = 0;
    DWORD maxSubkeyName = 0;  // bytes, without the terminator
    DWORD maxSubkeyClass = 0; // bytes, without the terminator
    DWORD values = 0;
    DWORD maxValueName = 0; // bytes, without the terminator
    DWORD maxValueData = 0; // bytes
};

KeyInfo QueryInfo(Db& db, int64_t id);

} // namespace platform::registry
