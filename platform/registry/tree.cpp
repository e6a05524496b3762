/*
 * Turns registry operations into SQL over two tables: keys, linked to their parent by id, and
 * values, linked to their key. The functions work on the Db they are given, so several of them
 * called in the body of one Run take effect together. Fold is applied to names both when storing
 * and when looking up, so the two sides meet on the fold column while the name column keeps the
 * case it was created with. Lookups that find no row return false and leave their out argument as
 * it was. Writing or deleting a value does not stamp its key; that takes a separate Touch.
 */
#include "registry/tree.h"

#include <time.h>

namespace platform::registry {
namespace {

// A value row of a statement that selects name, type and data; false when
// the statement has no row.
bool ReadValue(Statement& row, ValueRow* out) {
    if (!row.Step())
        return false;
    out->name = row.Text(0);
    out->type = DWORD(row.Int(1));
    // Copied out because the column's bytes belong to the statement, which is reset when the
    // caller's Statement goes out of scope.
    out->data.assign(row.Blob(2), row.Blob(2) + row.Size(2));
    return true;
}

} // namespace

std::string Fold(std::string_view name) {
    std::string folded(name);
    // Only bytes from a to z change, so the length stays the same and UTF-8 sequences pass through
    // whole: "Run_é" becomes "RUN_é".
    for (char& c : folded)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return folded;
}

uint64_t NowFileTime() {
    constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds count 10,000,000 ticks each and nanoseconds are cut to whole ticks: 1 s and 250 ns
    // after the Unix epoch adds 10,000,002.
    return kUnixEpochTicks + uint64_t(now.tv_sec) * 10000000ull + uint64_t(now.tv_nsec) / 100;
}

int SchemaVersion(Db& db) {
    Statement version = db.Prepare("PRAGMA user_version");
    return version.Step() ? int(version.Int(0)) : 0;
}

void CreateSchema(Db& db) {
    db.Exec("CREATE TABLE IF NOT EXISTS keys ("
            "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
            "  parent INTEGER NOT NULL,"
            "  name TEXT NOT NULL,"
            "  fold TEXT NOT NULL,"
            "  class TEXT NOT NULL DEFAULT '',"
            "  volatile INTEGER NOT NULL DEFAULT 0,"
            "  written INTEGER NOT NULL DEFAULT 0,"
            "  UNIQUE (parent, fold))");
    db.Exec("CREATE TABLE IF NOT EXISTS key_values ("
            "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
            "  key INTEGER NOT NULL,"
            "  name TEXT NOT NULL,"
            "  fold TEXT NOT NULL,"
            "  type INTEGER NOT NULL,"
            "  data BLOB NOT NULL,"
            "  UNIQUE (key, fold))");
    // Rows of one key in rowid order: enumeration in creation order.
    db.Exec("CREATE INDEX IF NOT EXISTS key_values_by_key ON key_values (key)");
    const int64_t written = int64_t(NowFileTime());
    // The root names are already in upper case, so one parameter serves as both name and fold. The
    // explicit ids also move AUTOINCREMENT past them, so keys created later start at 3. A root
    // that already exists is ignored and keeps its time.
    for (auto [id, name] : {std::pair{kMachineRootId, "HKEY_LOCAL_MACHINE"},
                            std::pair{kUserRootId, "HKEY_CURRENT_USER"}})
        db.Prepare("INSERT OR IGNORE INTO keys (id, parent, name, fold, written) "
                   "VALUES (?1, 0, ?2, ?2, ?3)")
            .Bind(1, id)
            .BindText(2, name)
            .Bind(3, written)
            .Run();
    db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

bool FindKey(Db& db, int64_t id, KeyRow* out) {
    Statement row = db.Prepare("SELECT parent, volatile FROM keys WHERE id = ?1");
    row.Bind(1, id);
    if (!row.Step())
        return false;
    *out = KeyRow{id, row.Int(0), row.Int(1) != 0};
    return true;
}

bool FindChild(Db& db, int64_t parent, std::string_view name, KeyRow* out) {
    Statement row = db.Prepare("SELECT id, volatile FROM keys WHERE parent = ?1 AND fold = ?2");
    std::string fold = Fold(name);
    row.Bind(1, parent).BindText(2, fold);
    if (!row.Step())
        return false;
    *out = KeyRow{row.Int(0), parent, row.Int(1) != 0};
    return true;
}

// A second name with the same fold under one parent breaks the UNIQUE constraint and throws
// SqlError, so look with FindChild first. Nothing here checks that the parent exists.
int64_t InsertKey(Db& db, int64_t parent, std::string_view name, std::string_view className,
                  bool isVolatile) {
    std::string fold = Fold(name);
    db.Prepare("INSERT INTO keys (parent, name, fold, class, volatile, written) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .Bind(1, parent)
        .BindText(2, name)
        .BindText(3, fold)
        .BindText(4, className)
        .Bind(5, isVolatile ? 1 : 0)
        .Bind(6, int64_t(NowFileTime()))
        .Run();
    return db.LastInsertId();
}

void Touch(Db& db, int64_t id) {
    db.Prepare("UPDATE keys SET written = ?2 WHERE id = ?1")
        .Bind(1, id)
        .Bind(2, int64_t(NowFileTime()))
        .Run();
}

bool HasChildren(Db& db, int64_t id) {
    Statement row = db.Prepare("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    row.Bind(1, id);
    return row.Step();
}

void DeleteTree(Db& db, int64_t top, bool includeTop) {
    std::vector<int64_t> doomed;
    {
        // The ids are collected before anything is deleted, because deleting from keys while this
        // SELECT still walks it could change which rows it returns. The walk starts at the
        // children, so top is not in it: for 5 with child 6 and grandchild 7 it gives 6 and 7.
        Statement tree = db.Prepare("WITH RECURSIVE tree (id) AS ("
                                    "  SELECT id FROM keys WHERE parent = ?1"
                                    "  UNION ALL"
                                    "  SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
                                    "SELECT id FROM tree");
        tree.Bind(1, top);
        while (tree.Step())
            doomed.push_back(tree.Int(0));
    }
    // Without includeTop the key's row stays, with its id, class and time, and only its own values
    // go.
    if (includeTop)
        doomed.push_back(top);
    else
        db.Prepare("DELETE FROM key_values WHERE key = ?1").Bind(1, top).Run();
    for (int64_t id : doomed) {
        db.Prepare("DELETE FROM key_values WHERE key = ?1").Bind(1, id).Run();
        db.Prepare("DELETE FROM keys WHERE id = ?1").Bind(1, id).Run();
    }
}

// The name returned is the stored one, which may differ in case from the one asked for.
bool GetValue(Db& db, int64_t key, std::string_view name, ValueRow* out) {
    Statement row =
        db.Prepare("SELECT name, type, data FROM key_values WHERE key = ?1 AND fold = ?2");
    std::string fold = Fold(name);
    row.Bind(1, key).BindText(2, fold);
    return ReadValue(row, out);
}

void PutValue(Db& db, int64_t key, std::string_view name, DWORD type, const BYTE* data,
              size_t size) {
    // An overwrite updates the row in place: the value keeps its place in the
    // enumeration and the case of its first name.
    std::string fold = Fold(name);
    db.Prepare("INSERT INTO key_values (key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
               "ON CONFLICT (key, fold) DO UPDATE SET type = excluded.type, data = excluded.data")
        .Bind(1, key)
        .BindText(2, name)
        .BindText(3, fold)
        .Bind(4, int64_t(type))
        .BindBlob(5, data, size)
        .Run();
}

bool DeleteValue(Db& db, int64_t key, std::string_view name) {
    std::string fold = Fold(name);
    db.Prepare("DELETE FROM key_values WHERE key = ?1 AND fold = ?2")
        .Bind(1, key)
        .BindText(2, fold)
        .Run();
    // Changes reports the latest write on the connection, so it must be read before another one
    // runs. UNIQUE (key, fold) makes it 0 or 1 here.
    return db.Changes() > 0;
}

// The index is a position at the time of the call: once the subkey at 0 is deleted, the one that
// was at 1 is found at 0. An index past the end returns false.
bool SubkeyAt(Db& db, int64_t parent, DWORD index, SubkeyRow* out) {
    Statement row = db.Prepare("SELECT name, class, written FROM keys WHERE parent = ?1 "
                               "ORDER BY fold LIMIT 1 OFFSET ?2");
    row.Bind(1, parent).Bind(2, int64_t(index));
    if (!row.Step())
        return false;
    *out = SubkeyRow{row.Text(0), row.Text(1), uint64_t(row.Int(2))};
    return true;
}

bool ValueAt(Db& db, int64_t key, DWORD index, ValueRow* out) {
    Statement row = db.Prepare("SELECT name, type, data FROM key_values WHERE key = ?1 "
                               "ORDER BY id LIMIT 1 OFFSET ?2");
    row.Bind(1, key).Bind(2, int64_t(index));
    return ReadValue(row, out);
}

// A key that does not exist gives no error, just an empty class and zeros.
KeyInfo QueryInfo(Db& db, int64_t id) {
    KeyInfo info;
    {
        Statement key = db.Prepare("SELECT class, written FROM keys WHERE id = ?1");
        key.Bind(1, id);
        if (key.Step()) {
            info.className = key.Text(0);
            info.written = uint64_t(key.Int(1));
        }
    }
    {
        // length() counts characters in text but bytes in a blob, hence the casts: "é" in UTF-8 is
        // 1 as text and 2 as a blob. max() over no rows is NULL, which coalesce turns into 0.
        Statement subkeys = db.Prepare(
            "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
            "       coalesce(max(length(CAST(class AS BLOB))), 0) FROM keys WHERE parent = ?1");
        subkeys.Bind(1, id);
        if (subkeys.Step()) {
            info.subkeys = DWORD(subkeys.Int(0));
            info.maxSubkeyName = DWORD(subkeys.Int(1));
            info.maxSubkeyClass = DWORD(subkeys.Int(2));
        }
    }
    {
        Statement values =
            db.Prepare("SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
                       "       coalesce(max(length(data)), 0) FROM key_values WHERE key = ?1");
        values.Bind(1, id);
        if (values.Step()) {
            info.values = DWORD(values.Int(0));
            info.maxValueName = DWORD(values.Int(1));
            info.maxValueData = DWORD(values.Int(2));
        }
    }
    return info;
}

} // namespace platform::registry
