// The registry's entry points: handles, paths and rights, over the rows of
// tree.h and the transactions of store.h.
#include "registry/defaults.h"
#include "registry/store.h"
#include "registry/tree.h"

#include <platform/config.h>
#include <platform/kernel.h>

#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace platform::registry {
namespace {

constexpr REGSAM kWriteDac = 0x00040000u;
constexpr REGSAM kWriteOwner = 0x00080000u;
// Rights that change a key; none is granted under a read-only hive.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | kWriteDac | kWriteOwner;

using Path = std::vector<std::string_view>;

// What an open handle stands for. It holds the key's id instead of its row, so each use looks the
// key up again and notices when it has been deleted.
struct KeyHandle {
    int64_t id;
    Hive hive;
    // The rights after MapAccess, with generic rights already replaced, so calls can test single
    // bits.
    REGSAM access;
};

// The open keys of this process, under the registry lock. Values are
// multiples of four below the predefined keys, handed out in turn, so a
// closed handle stays invalid for a long time instead of naming a new key.
class HandleTable {
public:
    // Steps to the next value before using it, so the first handle is 0x1004. After kLast it goes
    // back to kFirst, and values still open are skipped, so two open handles cannot share one. The
    // loop relies on some value being free.
    HKEY Insert(const KeyHandle& key) {
        do {
            next_ = next_ >= kLast ? kFirst : next_ + 4;
        } while (keys_.count(next_));
        keys_.emplace(next_, key);
        return reinterpret_cast<HKEY>(next_);
    }

    // The pointer is good until that entry is removed, so callers use it under the lock and copy
    // what they need.
    const KeyHandle* Find(HKEY key) const {
        auto found = keys_.find(reinterpret_cast<uintptr_t>(key));
        return found == keys_.end() ? nullptr : &found->second;
    }

    // False means the handle was not open, which CloseKey reports as an invalid handle.
    bool Remove(HKEY key) { return keys_.erase(reinterpret_cast<uintptr_t>(key)) > 0; }

private:
    static constexpr uintptr_t kFirst = 0x1000;
    static constexpr uintptr_t kLast = 0x7FFFFFF0;
    std::unordered_map<uintptr_t, KeyHandle> keys_;
    // The value handed out last, or kFirst before the first insert.
    uintptr_t next_ = kFirst;
};

// Never destroyed, like the connection: threads may use it during exit.
HandleTable& Handles() {
    static HandleTable* table = new HandleTable;
    return *table;
}

// What a handle names for one call: the key `id`, then `prefix` below it.
// Only HKEY_CLASSES_ROOT has a prefix: it is HKLM\SOFTWARE\Classes.
struct Target {
    int64_t id = 0;
    // Views of path segments; the ones Resolve puts here are string literals, so they outlive
    // every call.
    Path prefix;
    Hive hive = Hive::Machine;
    // What the handle grants. Whether the hive is read-only is not part of it and has to be
    // checked separately.
    REGSAM access = 0;
    // Tells roots from opened keys: a missing root means a damaged database, and DeleteKeyAt
    // refuses to delete one.
    bool predefined = false;
};

bool IsPredefined(HKEY key) {
    return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT;
}

// Compares with the predefined keys first and then looks in the handle table. Predefined keys come
// with all rights. A predefined key not named here is in neither place and is answered as an
// invalid handle. On failure *out is left as it was.
LSTATUS Resolve(HKEY key, Target* out) {
    if (key == HKEY_LOCAL_MACHINE) {
        *out = {kMachineRootId, {}, Hive::Machine, KEY_ALL_ACCESS, true};
    } else if (key == HKEY_CURRENT_USER) {
        *out = {kUserRootId, {}, Hive::User, KEY_ALL_ACCESS, true};
    } else if (key == HKEY_CLASSES_ROOT) {
        *out = {kMachineRootId, {"SOFTWARE", "Classes"}, Hive::Machine, KEY_ALL_ACCESS, true};
    } else if (const KeyHandle* open = Handles().Find(key)) {
        *out = {open->id, {}, open->hive, open->access, false};
    } else {
        return ERROR_INVALID_HANDLE;
    }
    return ERROR_SUCCESS;
}

// Read at every call, so that flipping the setting takes effect at once.
bool ReadOnly(Hive hive) {
    // The user hive is writable whatever the setting says; the machine hive is too unless the
    // setting is on.
    return hive == Hive::Machine && platform::config::Flag("registry.hklm_readonly", false);
}

// Turns the rights a caller asks for into the ones stored with the handle: GENERIC_READ with
// KEY_SET_VALUE becomes KEY_READ with KEY_SET_VALUE. It refuses nothing; callers compare the
// result with kWriteRights.
REGSAM MapAccess(REGSAM desired, bool read_only) {
    // These bits are instructions for opening and not rights to keep. Dropping the two WOW64 bits
    // means that both registry views lead to the same keys.
    REGSAM access = desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY | GENERIC_READ | GENERIC_WRITE |
                                GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (desired & GENERIC_READ)
        access |= KEY_READ;
    if (desired & GENERIC_WRITE)
        access |= KEY_WRITE;
    if (desired & GENERIC_EXECUTE)
        access |= KEY_EXECUTE;
    if (desired & GENERIC_ALL)
        access |= KEY_ALL_ACCESS;
    // Asks for as much as can be had, so under a read-only hive it shrinks to reading instead of
    // making the open fail.
    if (desired & MAXIMUM_ALLOWED)
        access |= read_only ? KEY_READ : KEY_ALL_ACCESS;
    return access;
}

// Splits a subkey path at its backslashes. A trailing backslash is allowed; a
// leading one or an empty segment is not.
LSTATUS SplitPath(const char* subkey, Path* out) {
    out->clear();
    // Null and empty text both give an empty path, which names the starting key itself.
    if (!subkey || !*subkey)
        return ERROR_SUCCESS;
    // The segments are views into subkey and copy nothing, so the caller's string must stay alive
    // and unchanged while the path is used.
    std::string_view rest(subkey);
    if (rest.front() == '\\')
        return ERROR_BAD_PATHNAME;
    // One backslash at most is removed, and the check above has already refused a path that is
    // just a backslash, so rest is not empty here.
    if (rest.back() == '\\')
        rest.remove_suffix(1);
    for (;;) {
        // "A\B" gives A at slash 1, then B with no slash left, where substr takes all the rest.
        // "A\\B" gives an empty second segment and fails; out then still holds A, so it must not
        // be used after an error.
        size_t slash = rest.find('\\');
        std::string_view segment = rest.substr(0, slash);
        if (segment.empty())
            return ERROR_BAD_PATHNAME;
        // A name of exactly the limit passes.
        if (segment.size() > REG_MAX_KEY_NAME_LENGTH)
            return ERROR_INVALID_PARAMETER;
        out->push_back(segment);
        if (slash == std::string_view::npos)
            return ERROR_SUCCESS;
        rest.remove_prefix(slash + 1);
    }
}

// Replaces its own copy of the row with each child in turn. An empty path returns the starting
// row, and *out is written on success alone.
LSTATUS Walk(Db& db, KeyRow at, const Path& path, KeyRow* out) {
    for (std::string_view segment : path)
        if (!FindChild(db, at.id, segment, &at))
            return ERROR_FILE_NOT_FOUND;
    *out = at;
    return ERROR_SUCCESS;
}

// The key a target starts at, which an open handle finds gone once any
// process deleted it (ids are never reused).
LSTATUS Start(Db& db, const Target& target, KeyRow* out) {
    if (!FindKey(db, target.id, out))
        return target.predefined ? ERROR_REGISTRY_CORRUPT : ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

// For an opened key the prefix is empty and this is just Start; for HKEY_CLASSES_ROOT it goes on
// to SOFTWARE and Classes, and answers ERROR_FILE_NOT_FOUND if either is missing.
LSTATUS Live(Db& db, const Target& target, KeyRow* out) {
    KeyRow start;
    if (LSTATUS status = Start(db, target, &start); status != ERROR_SUCCESS)
        return status;
    return Walk(db, start, target.prefix, out);
}

// The result holds the same views as its two inputs, so it depends on the same strings.
Path Join(const Path& prefix, const Path& path) {
    Path joined = prefix;
    joined.insert(joined.end(), path.begin(), path.end());
    return joined;
}

// The time is optional for callers, so null is skipped. Otherwise the low 32 bits and the high 32
// bits go to their own fields.
void PutFileTime(uint64_t ticks, PFILETIME out) {
    if (!out)
        return;
    out->dwLowDateTime = DWORD(ticks);
    out->dwHighDateTime = DWORD(ticks >> 32);
}

// Copies text into a buffer of *capacity characters, terminator included;
// on success *capacity becomes the length without the terminator.
bool PutName(const std::string& text, LPSTR buffer, LPDWORD capacity) {
    // The terminator counts here: a text of 5 characters needs a capacity of 6. A failed call
    // writes nothing, so the caller decides what to report.
    if (text.size() + 1 > *capacity)
        return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *capacity = DWORD(text.size());
    return true;
}

// ---- the operations, one per entry point ----

LSTATUS OpenKey(HKEY parent, LPCSTR subkey, REGSAM desired, PHKEY result) {
    // Clearing the result right after this check makes every later failure leave a null handle
    // behind.
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Held until return, because the handle table is read at the start and changed at the end.
    auto lock = Lock();
    Target target;
    Path path;
    if (LSTATUS status = Resolve(parent, &target); status != ERROR_SUCCESS)
        return status;
    if (LSTATUS status = SplitPath(subkey, &path); status != ERROR_SUCCESS)
        return status;
    KeyRow key;
    LSTATUS status = Run(Access::Read, [&](Db& db) {
        KeyRow at;
        if (LSTATUS found = Live(db, target, &at); found != ERROR_SUCCESS)
            return found;
        return Walk(db, at, path, &key);
    });
    if (status != ERROR_SUCCESS)
        return status;
    // Tested after the key was found, so a missing key is reported as missing even where writing
    // is refused. The parent handle's rights play no part.
    bool read_only = ReadOnly(target.hive);
    REGSAM access = MapAccess(desired, read_only);
    if (read_only && (access & kWriteRights))
        return ERROR_ACCESS_DENIED;
    *result = Handles().Insert({key.id, target.hive, access});
    return ERROR_SUCCESS;
}

// Works in two steps: a read transaction that finds an existing key, then, if part of the path is
// missing, a write transaction that makes it. An existing key keeps its class and its volatility,
// whatever the arguments say.
LSTATUS CreateKey(HKEY parent, LPCSTR subkey, LPCSTR class_name, DWORD options, REGSAM desired,
                  PHKEY result, LPDWORD disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Links get their own answer, so this test has to come before the general one below, which
    // would refuse the bit as an invalid parameter.
    if (options & REG_OPTION_CREATE_LINK)
        return ERROR_NOT_SUPPORTED;
    if (options & ~(REG_OPTION_VOLATILE | REG_OPTION_BACKUP_RESTORE | REG_OPTION_OPEN_LINK))
        return ERROR_INVALID_PARAMETER;
    const bool is_volatile = (options & REG_OPTION_VOLATILE) != 0;
    auto lock = Lock();
    Target target;
    Path path;
    if (LSTATUS status = Resolve(parent, &target); status != ERROR_SUCCESS)
        return status;
    if (LSTATUS status = SplitPath(subkey, &path); status != ERROR_SUCCESS)
        return status;
    // Through HKEY_CLASSES_ROOT, SOFTWARE\Classes itself is made when missing.
    const Path full = Join(target.prefix, path);
    const bool read_only = ReadOnly(target.hive);
    const REGSAM access = MapAccess(desired, read_only);
    KeyRow key;
    bool created = false;
    // Most calls open a key that exists: look first, without the write lock.
    LSTATUS status = Run(Access::Read, [&](Db& db) {
        KeyRow at;
        // Uses Start and the joined path instead of Live, so a missing prefix counts as something
        // to create and not as a failure.
        if (LSTATUS found = Start(db, target, &at); found != ERROR_SUCCESS)
            return found;
        return Walk(db, at, full, &key);
    });
    if (status == ERROR_FILE_NOT_FOUND) {
        // Checked just when a key must be made; opening an existing one does not need this right
        // on the parent.
        if (!(target.access & KEY_CREATE_SUB_KEY) || read_only)
            return ERROR_ACCESS_DENIED;
        // Nothing found by the read step is trusted here. Another process may have changed the
        // tree in between, so keys that have appeared since are stepped over and the rest are
        // inserted.
        status = Run(Access::Write, [&](Db& db) {
            created = false;
            KeyRow at;
            if (LSTATUS found = Start(db, target, &at); found != ERROR_SUCCESS)
                return found;
            for (size_t i = 0; i < full.size(); ++i) {
                KeyRow next;
                if (FindChild(db, at.id, full[i], &next)) {
                    at = next;
                    continue;
                }
                // Once one key has been inserted, at has the volatility asked for and this cannot
                // refuse any more, so a refusal leaves no half-made path.
                if (at.is_volatile && !is_volatile)
                    return LSTATUS(ERROR_CHILD_MUST_BE_VOLATILE);
                // With "A\B" and both missing, A gets an empty class and B the caller's.
                const bool last = i + 1 == full.size();
                next.id = InsertKey(db, at.id, full[i], last && class_name ? class_name : "",
                                    is_volatile);
                // The row is filled in by hand so that the next round can use it as the parent
                // without reading it back.
                next.parent = at.id;
                next.is_volatile = is_volatile;
                Touch(db, at.id);
                at = next;
                created = true;
            }
            key = at;
            return LSTATUS(ERROR_SUCCESS);
        });
    }
    if (status != ERROR_SUCCESS)
        return status;
    // Creation was refused earlier in a read-only hive, so this concerns keys that already
    // existed.
    if (read_only && (access & kWriteRights))
        return ERROR_ACCESS_DENIED;
    *result = Handles().Insert({key.id, target.hive, access});
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Touches the handle table alone; the database is not involved, so even a handle whose key was
// deleted can be closed.
LSTATUS CloseKey(HKEY key) {
    if (IsPredefined(key))
        return ERROR_SUCCESS;
    auto lock = Lock();
    return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Finds one value by name, null standing for the default value. The lock covers the lookup in the
// inner block; the caller's buffers are written from the local row afterwards.
LSTATUS QueryValue(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD size) {
    if (reserved || (data && !size))
        return ERROR_INVALID_PARAMETER;
    ValueRow value;
    {
        auto lock = Lock();
        Target target;
        if (LSTATUS status = Resolve(key, &target); status != ERROR_SUCCESS)
            return status;
        // Checked before the transaction, so a handle without the right gets its answer without a
        // database read.
        if (!(target.access & KEY_QUERY_VALUE))
            return ERROR_ACCESS_DENIED;
        LSTATUS status = Run(Access::Read, [&](Db& db) {
            KeyRow at;
            if (LSTATUS found = Live(db, target, &at); found != ERROR_SUCCESS)
                return found;
            return LSTATUS(GetValue(db, at.id, name ? name : "", &value) ? ERROR_SUCCESS
                                                                         : ERROR_FILE_NOT_FOUND);
        });
        if (status != ERROR_SUCCESS)
            return status;
    }
    if (type)
        *type = value.type;
    const DWORD needed = DWORD(value.data.size());
    // size is set here, as the first check refuses data without it. The type has been written
    // already, and *size tells the caller how much to allocate.
    if (data && needed > *size) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data && needed)
        std::memcpy(data, value.data.data(), needed);
    if (size)
        *size = needed;
    return ERROR_SUCCESS;
}

// Null data with size 0 stores an empty value; null data with a size is refused before anything is
// locked or written.
LSTATUS SetValue(HKEY key, LPCSTR name, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size)
        return ERROR_NOACCESS;
    std::string_view value_name = name ? name : "";
    if (value_name.size() > REG_MAX_VALUE_NAME_LENGTH)
        return ERROR_INVALID_PARAMETER;
    auto lock = Lock();
    Target target;
    if (LSTATUS status = Resolve(key, &target); status != ERROR_SUCCESS)
        return status;
    // The handle's right and the hive's state are separate tests, because a handle opened before
    // the setting was flipped still carries its write rights.
    if (!(target.access & KEY_SET_VALUE) || ReadOnly(target.hive))
        return ERROR_ACCESS_DENIED;
    return Run(Access::Write, [&](Db& db) {
        KeyRow at;
        if (LSTATUS found = Live(db, target, &at); found != ERROR_SUCCESS)
            return found;
        // The value and the touch belong to one transaction.
        PutValue(db, at.id, value_name, type, data, size);
        Touch(db, at.id);
        return LSTATUS(ERROR_SUCCESS);
    });
}

LSTATUS DeleteValueOf(HKEY key, LPCSTR name) {
    auto lock = Lock();
    Target target;
    if (LSTATUS status = Resolve(key, &target); status != ERROR_SUCCESS)
        return status;
    if (!(target.access & KEY_SET_VALUE) || ReadOnly(target.hive))
        return ERROR_ACCESS_DENIED;
    return Run(Access::Write, [&](Db& db) {
        KeyRow at;
        if (LSTATUS found = Live(db, target, &at); found != ERROR_SUCCESS)
            return found;
        // Returning here skips the touch, since nothing in the key has changed.
        if (!DeleteValue(db, at.id, name ? name : ""))
            return LSTATUS(ERROR_FILE_NOT_FOUND);
        Touch(db, at.id);
        return LSTATUS(ERROR_SUCCESS);
    });
}

// Deleting opens the doomed key itself, as the platform does, so the rights of
// the handle passed in do not matter; a read-only hive and the roots refuse.
LSTATUS DeleteKeyAt(HKEY parent, LPCSTR subkey) {
    // Null is refused while "" is let through and names the key of the handle itself.
    if (!subkey)
        return ERROR_INVALID_PARAMETER;
    auto lock = Lock();
    Target target;
    Path path;
    if (LSTATUS status = Resolve(parent, &target); status != ERROR_SUCCESS)
        return status;
    if (LSTATUS status = SplitPath(subkey, &path); status != ERROR_SUCCESS)
        return status;
    // An empty path on a predefined key would name a root or the classes key, which are not to be
    // deleted.
    if (path.empty() && target.predefined)
        return ERROR_ACCESS_DENIED;
    const bool read_only = ReadOnly(target.hive);
    return Run(Access::Write, [&](Db& db) {
        KeyRow at, doomed;
        if (LSTATUS found = Live(db, target, &at); found != ERROR_SUCCESS)
            return found;
        if (LSTATUS found = Walk(db, at, path, &doomed); found != ERROR_SUCCESS)
            return found;
        // A key with subkeys is refused with the platform's answer.
        if (read_only || HasChildren(db, doomed.id))
            return LSTATUS(ERROR_ACCESS_DENIED);
        // The key has no children at this point, so true removes the key alone.
        DeleteTree(db, doomed.id, true);
        // The parent's id comes from the row read before the deletion.
        Touch(db, doomed.parent);
        return LSTATUS(ERROR_SUCCESS);
    });
}

// Deletes a key with everything below it, or with a null or empty subkey clears the handle's own
// key and keeps it. Unlike DeleteKeyAt it accepts keys that have children.
LSTATUS DeleteTreeAt(HKEY parent, LPCSTR subkey) {
    auto lock = Lock();
    Target target;
    Path path;
    if (LSTATUS status = Resolve(parent, &target); status != ERROR_SUCCESS)
        return status;
    if (LSTATUS status = SplitPath(subkey, &path); status != ERROR_SUCCESS)
        return status;
    // Without a subkey the handle's own key is emptied through the handle.
    const bool whole = !path.empty();
    constexpr REGSAM kEmptyRights = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
    // Every right in the mask must be present, so a handle with just DELETE is refused. With a
    // subkey the handle's rights are not looked at.
    if (!whole && (target.access & kEmptyRights) != kEmptyRights)
        return ERROR_ACCESS_DENIED;
    const bool read_only = ReadOnly(target.hive);
    return Run(Access::Write, [&](Db& db) {
        KeyRow at, top;
        if (LSTATUS found = Live(db, target, &at); found != ERROR_SUCCESS)
            return found;
        if (LSTATUS found = Walk(db, at, path, &top); found != ERROR_SUCCESS)
            return found;
        if (read_only)
            return LSTATUS(ERROR_ACCESS_DENIED);
        DeleteTree(db, top.id, whole);
        // Touches a key that still exists: the parent when top was removed, top itself when it was
        // just emptied.
        Touch(db, whole ? top.parent : top.id);
        return LSTATUS(ERROR_SUCCESS);
    });
}

// Returns the subkey at one position. Callers count index up from 0 until ERROR_NO_MORE_ITEMS.
// Each call is a transaction of its own, so changes between calls can show in the sequence.
LSTATUS EnumKey(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                LPSTR class_name, LPDWORD class_size, PFILETIME written) {
    if (!name || !name_size || reserved || (class_name && !class_size))
        return ERROR_INVALID_PARAMETER;
    SubkeyRow subkey;
    {
        auto lock = Lock();
        Target target;
        if (LSTATUS status = Resolve(key, &target); status != ERROR_SUCCESS)
            return status;
        if (!(target.access & KEY_ENUMERATE_SUB_KEYS))
            return ERROR_ACCESS_DENIED;
        LSTATUS status = Run(Access::Read, [&](Db& db) {
            KeyRow at;
            if (LSTATUS found = Live(db, target, &at); found != ERROR_SUCCESS)
                return found;
            return LSTATUS(SubkeyAt(db, at.id, index, &subkey) ? ERROR_SUCCESS
                                                               : ERROR_NO_MORE_ITEMS);
        });
        if (status != ERROR_SUCCESS)
            return status;
    }
    // Both buffers are checked before either is written.
    if (subkey.name.size() + 1 > *name_size ||
        (class_name && subkey.class_name.size() + 1 > *class_size))
        return ERROR_MORE_DATA;
    PutName(subkey.name, name, name_size);
    if (class_name)
        PutName(subkey.class_name, class_name, class_size);
    // Reached after both texts fit, so ERROR_MORE_DATA leaves all the outputs as they were.
    PutFileTime(subkey.written, written);
    return ERROR_SUCCESS;
}

// Like EnumKey for the key's values, but the name is delivered before the data is checked. If the
// data does not fit, name and type are already written and *name_size has become the name's
// length.
LSTATUS EnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                  LPDWORD type, LPBYTE data, LPDWORD size) {
    if (!name || !name_size || reserved || (data && !size))
        return ERROR_INVALID_PARAMETER;
    ValueRow value;
    {
        auto lock = Lock();
        Target target;
        if (LSTATUS status = Resolve(key, &target); status != ERROR_SUCCESS)
            return status;
        if (!(target.access & KEY_QUERY_VALUE))
            return ERROR_ACCESS_DENIED;
        LSTATUS status = Run(Access::Read, [&](Db& db) {
            KeyRow at;
            if (LSTATUS found = Live(db, target, &at); found != ERROR_SUCCESS)
                return found;
            return LSTATUS(ValueAt(db, at.id, index, &value) ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS);
        });
        if (status != ERROR_SUCCESS)
            return status;
    }
    if (!PutName(value.name, name, name_size))
        return ERROR_MORE_DATA;
    if (type)
        *type = value.type;
    const DWORD needed = DWORD(value.data.size());
    if (data && needed > *size) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data && needed)
        std::memcpy(data, value.data.data(), needed);
    if (size)
        *size = needed;
    return ERROR_SUCCESS;
}

// Collects all the figures in one transaction and then hands out those the caller has a pointer
// for.
LSTATUS QueryInfo(HKEY key, LPSTR class_name, LPDWORD class_size, LPDWORD reserved, LPDWORD subkeys,
                  LPDWORD max_subkey_name, LPDWORD max_class, LPDWORD values,
                  LPDWORD max_value_name, LPDWORD max_value_data, LPDWORD security_size,
                  PFILETIME written) {
    if (reserved || (class_name && !class_size))
        return ERROR_INVALID_PARAMETER;
    KeyInfo info;
    {
        auto lock = Lock();
        Target target;
        if (LSTATUS status = Resolve(key, &target); status != ERROR_SUCCESS)
            return status;
        if (!(target.access & KEY_QUERY_VALUE))
            return ERROR_ACCESS_DENIED;
        LSTATUS status = Run(Access::Read, [&](Db& db) {
            KeyRow at;
            if (LSTATUS found = Live(db, target, &at); found != ERROR_SUCCESS)
                return found;
            // Qualified, because this function's own name in the inner namespace hides the
            // two-argument one from plain lookup.
            info = platform::registry::QueryInfo(db, at.id);
            return LSTATUS(ERROR_SUCCESS);
        });
        if (status != ERROR_SUCCESS)
            return status;
    }
    // A class name of 5 characters in a buffer of 5 fails and reports 5, so the caller must add
    // one for the terminator. The figures below are then not written.
    if (class_name && !PutName(info.class_name, class_name, class_size)) {
        *class_size = DWORD(info.class_name.size());
        return ERROR_MORE_DATA;
    }
    // A size pointer without a buffer is a question for the length and does not fail.
    if (!class_name && class_size)
        *class_size = DWORD(info.class_name.size());
    if (subkeys)
        *subkeys = info.subkeys;
    if (max_subkey_name)
        *max_subkey_name = info.max_subkey_name;
    if (max_class)
        *max_class = info.max_subkey_class;
    if (values)
        *values = info.values;
    if (max_value_name)
        *max_value_name = info.max_value_name;
    if (max_value_data)
        *max_value_data = info.max_value_data;
    if (security_size)
        *security_size = 0; // keys carry no security descriptor here
    PutFileTime(info.written, written);
    return ERROR_SUCCESS;
}

// No exception crosses the C boundary.
template <class F> LSTATUS Guard(F&& operation) noexcept {
    // Unwinding leaves the operation's scopes first, so its lock has been released by the time a
    // handler picks the status.
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    } catch (...) {
        // Whatever else is thrown is reported as a failed registry access, so callers see a status
        // for it too.
        return ERROR_REGISTRY_IO_FAILED;
    }
}

} // namespace
} // namespace platform::registry

using namespace platform::registry;

// The unnamed parameters, the reserved number and the security attributes, are ignored. The
// returned handle is to be closed with RegCloseKey.
PLATFORM_API LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR lpClass,
                                     DWORD dwOptions, REGSAM samDesired,
                                     const LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                                     LPDWORD lpdwDisposition) {
    return Guard([&] {
        return CreateKey(hKey, lpSubKey, lpClass, dwOptions, samDesired, phkResult,
                         lpdwDisposition);
    });
}

// The unnamed options parameter is ignored whatever it holds.
PLATFORM_API LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired,
                                   PHKEY phkResult) {
    return Guard([&] { return OpenKey(hKey, lpSubKey, samDesired, phkResult); });
}

PLATFORM_API LSTATUS RegCloseKey(HKEY hKey) {
    return Guard([&] { return CloseKey(hKey); });
}

// Here the reserved pointer is passed on, and a value other than null is refused.
PLATFORM_API LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return Guard(
        [&] { return QueryValue(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData); });
}

// cbData counts bytes, and for strings the caller includes the terminating NUL in it.
PLATFORM_API LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType,
                                    const BYTE* lpData, DWORD cbData) {
    return Guard([&] { return SetValue(hKey, lpValueName, dwType, lpData, cbData); });
}

PLATFORM_API LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    return Guard([&] { return DeleteValueOf(hKey, lpValueName); });
}

// For a key that still has subkeys callers need RegDeleteTreeA; this one refuses it.
PLATFORM_API LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    return Guard([&] { return DeleteKeyAt(hKey, lpSubKey); });
}

PLATFORM_API LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
    return Guard([&] { return DeleteTreeAt(hKey, lpSubKey); });
}

// lpcchName and lpcchClass go in as buffer sizes and come back as lengths, so a loop must set them
// again before each call.
PLATFORM_API LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                   LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                                   PFILETIME lpftLastWriteTime) {
    return Guard([&] {
        return EnumKey(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass,
                       lpftLastWriteTime);
    });
}

PLATFORM_API LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName,
                                   LPDWORD lpcchValueName, LPDWORD lpReserved, LPDWORD lpType,
                                   LPBYTE lpData, LPDWORD lpcbData) {
    return Guard([&] {
        return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData,
                         lpcbData);
    });
}

// Every output may be null except that lpClass needs lpcchClass with it.
PLATFORM_API LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass,
                                      LPDWORD lpReserved, LPDWORD lpcSubKeys,
                                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                      LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                      PFILETIME lpftLastWriteTime) {
    return Guard([&] {
        return QueryInfo(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen,
                         lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen,
                         lpcbSecurityDescriptor, lpftLastWriteTime);
    });
}
