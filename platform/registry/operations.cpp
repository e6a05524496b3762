/*
 * Carries out the registry calls: a handle is resolved to a target, rights are checked, the key is
 * found in the database and its rows are read or changed inside a transaction. Calls on an open
 * key go through OnKey; calls that name a subkey take the lock themselves and use ResolvePath. The
 * query and enumeration calls fill a local row in the transaction, and PutName, PutData and
 * PutFileTime copy it to the caller once the lock is free. Null checks on the arguments come
 * before the lock.
 */
#include "registry/operations.h"

#include "registry/handles.h"
#include "registry/key_paths.h"
#include "registry/store.h"
#include "registry/tree.h"

#include <cstring>

namespace platform::registry {
namespace {

// The prelude of every call on one open key: resolve the handle, check that
// it grants `right` (a change also needs a writable hive), then run body on
// the live key in one transaction. The lock is released on return, so
// callers copy results out afterwards.
template <class Body> LSTATUS OnKey(HKEY key, REGSAM right, Access access, Body&& body) {
    auto lock = Lock();
    Target target;
    if (LSTATUS status = Resolve(key, &target); status != ERROR_SUCCESS)
        return status;
    // One shared bit is enough to pass, so right must be a single right; a mask of several would
    // be granted by any one of them.
    if (!(target.access & right) || (access == Access::Write && ReadOnly(target.hive)))
        return ERROR_ACCESS_DENIED;
    return Run(access, [&](Db& db) {
        KeyRow at;
        // The key is looked up in the same transaction that body runs in, so body works on a row
        // that exists at that moment, even if another process deletes keys.
        if (LSTATUS found = Live(db, target, &at); found != ERROR_SUCCESS)
            return found;
        // The cast gives both returns of this lambda the same type, which its deduced return type
        // requires.
        return LSTATUS(body(db, at));
    });
}

// The prelude of every call that names a subkey below a handle. Callers hold
// Lock().
LSTATUS ResolvePath(HKEY parent, LPCSTR subkey, Target* target, Path* path) {
    if (LSTATUS status = Resolve(parent, target); status != ERROR_SUCCESS)
        return status;
    return SplitPath(subkey, path);
}

// Splits the 64-bit count into two halves: 0x0000000100000002 gives low 2 and high 1.
void PutFileTime(uint64_t ticks, PFILETIME out) {
    if (!out)
        return;
    out->dwLowDateTime = DWORD(ticks);
    out->dwHighDateTime = DWORD(ticks >> 32);
}

// Copies text into a buffer of *capacity characters, terminator included;
// on success *capacity becomes the length without the terminator.
bool PutName(const std::string& text, LPSTR buffer, LPDWORD capacity) {
    // "Classes" needs a capacity of 8 and leaves 7 in *capacity. On failure neither the buffer nor
    // *capacity changes.
    if (text.size() + 1 > *capacity)
        return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *capacity = DWORD(text.size());
    return true;
}

// Copies a value's data out as RegQueryValueExA and RegEnumValueA do.
LSTATUS PutData(const ValueRow& value, LPDWORD type, LPBYTE data, LPDWORD size) {
    // The type is reported even when the data does not fit. Callers have made sure that size is
    // set whenever data is.
    if (type)
        *type = value.type;
    const DWORD needed = DWORD(value.data.size());
    if (data && needed > *size) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    // With null data the call is a size query: it copies nothing, reports the size and succeeds.
    if (data && needed)
        std::memcpy(data, value.data.data(), needed);
    if (size)
        *size = needed;
    return ERROR_SUCCESS;
}

} // namespace

// The result is cleared first, so a later failure leaves a null handle. The rights of the parent
// handle are not consulted; what the new handle may do depends on desired and the hive alone. An
// empty path gives another handle to the same key.
LSTATUS OpenKey(HKEY parent, LPCSTR subkey, REGSAM desired, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto lock = Lock();
    Target target;
    Path path;
    if (LSTATUS status = ResolvePath(parent, subkey, &target, &path); status != ERROR_SUCCESS)
        return status;
    KeyRow key;
    LSTATUS status = Run(Access::Read, [&](Db& db) { return LiveBelow(db, target, path, &key); });
    if (status != ERROR_SUCCESS)
        return status;
    // The read-only check follows the lookup, so a missing key answers ERROR_FILE_NOT_FOUND in a
    // read-only hive too. There MAXIMUM_ALLOWED has become KEY_READ and passes, while
    // KEY_ALL_ACCESS is refused.
    bool readOnly = ReadOnly(target.hive);
    REGSAM access = MapAccess(desired, readOnly);
    if (readOnly && (access & kWriteRights))
        return ERROR_ACCESS_DENIED;
    *result = InsertHandle({key.id, target.hive, access});
    return ERROR_SUCCESS;
}

// Opens the key if the whole path exists, otherwise creates the missing part in a second, writing
// transaction. The parent needs KEY_CREATE_SUB_KEY just when something has to be made.
LSTATUS CreateKey(HKEY parent, LPCSTR subkey, LPCSTR className, DWORD options, REGSAM desired,
                  PHKEY result, LPDWORD disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (options & REG_OPTION_CREATE_LINK)
        return ERROR_NOT_SUPPORTED;
    if (options & ~(REG_OPTION_VOLATILE | REG_OPTION_BACKUP_RESTORE | REG_OPTION_OPEN_LINK))
        return ERROR_INVALID_PARAMETER;
    const bool isVolatile = (options & REG_OPTION_VOLATILE) != 0;
    auto lock = Lock();
    Target target;
    Path path;
    if (LSTATUS status = ResolvePath(parent, subkey, &target, &path); status != ERROR_SUCCESS)
        return status;
    // Through HKEY_CLASSES_ROOT, SOFTWARE\Classes itself is made when missing.
    const Path full = Join(target.prefix, path);
    const bool readOnly = ReadOnly(target.hive);
    const REGSAM access = MapAccess(desired, readOnly);
    KeyRow key;
    bool created = false;
    // Most calls open a key that exists: look first, without the write lock.
    LSTATUS status = Run(Access::Read, [&](Db& db) {
        KeyRow at;
        if (LSTATUS found = Start(db, target, &at); found != ERROR_SUCCESS)
            return found;
        return Walk(db, at, full, &key);
    });
    // Any other failure, such as a deleted parent, skips the creation and is returned below.
    if (status == ERROR_FILE_NOT_FOUND) {
        if (!(target.access & KEY_CREATE_SUB_KEY) || readOnly)
            return ERROR_ACCESS_DENIED;
        // The path is followed again from its start, because another process may have created or
        // deleted keys since the read transaction ended.
        status = Run(Access::Write, [&](Db& db) {
            // Reset inside the body, so the flag describes this run of it alone.
            created = false;
            KeyRow at;
            if (LSTATUS found = Start(db, target, &at); found != ERROR_SUCCESS)
                return found;
            // With A present, "A\B\C" steps over A, then inserts B and C and touches the parent of
            // each. The class name goes to C alone.
            for (size_t i = 0; i < full.size(); ++i) {
                KeyRow next;
                if (FindChild(db, at.id, full[i], &next)) {
                    at = next;
                    continue;
                }
                // A permanent key cannot live below a volatile one. Just the first missing segment
                // can be refused here, since the keys made after it share isVolatile, so a refusal
                // comes before the first insert.
                if (at.isVolatile && !isVolatile)
                    return LSTATUS(ERROR_CHILD_MUST_BE_VOLATILE);
                const bool last = i + 1 == full.size();
                next.id =
                    InsertKey(db, at.id, full[i], last && className ? className : "", isVolatile);
                next.parent = at.id;
                next.isVolatile = isVolatile;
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
    // Reached with a read-only hive when the key already exists: opening it with rights that
    // change it is still refused.
    if (readOnly && (access & kWriteRights))
        return ERROR_ACCESS_DENIED;
    *result = InsertHandle({key.id, target.hive, access});
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Predefined keys are not in the handle table, so closing them succeeds and changes nothing.
// Closing another handle twice gives ERROR_INVALID_HANDLE the second time, unless its value has
// been handed out anew.
LSTATUS CloseKey(HKEY key) {
    if (IsPredefined(key))
        return ERROR_SUCCESS;
    auto lock = Lock();
    return RemoveHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// A null name means the same as an empty one, the key's default value. The row is copied to the
// caller after OnKey has returned and freed the lock.
LSTATUS QueryValue(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD size) {
    if (reserved || (data && !size))
        return ERROR_INVALID_PARAMETER;
    ValueRow value;
    LSTATUS status = OnKey(key, KEY_QUERY_VALUE, Access::Read, [&](Db& db, const KeyRow& at) {
        return GetValue(db, at.id, name ? name : "", &value) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    return status != ERROR_SUCCESS ? status : PutData(value, type, data, size);
}

// Null data is accepted with size 0 and stores an empty value. The name's length is checked before
// the lock is taken, and a name of exactly the limit passes.
LSTATUS SetValue(HKEY key, LPCSTR name, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size)
        return ERROR_NOACCESS;
    std::string_view valueName = name ? name : "";
    if (valueName.size() > REG_MAX_VALUE_NAME_LENGTH)
        return ERROR_INVALID_PARAMETER;
    return OnKey(key, KEY_SET_VALUE, Access::Write, [&](Db& db, const KeyRow& at) {
        PutValue(db, at.id, valueName, type, data, size);
        Touch(db, at.id);
        return ERROR_SUCCESS;
    });
}

LSTATUS DeleteValueOf(HKEY key, LPCSTR name) {
    return OnKey(key, KEY_SET_VALUE, Access::Write, [&](Db& db, const KeyRow& at) {
        // A missing value returns before Touch, so the key is touched just when something was
        // deleted.
        if (!DeleteValue(db, at.id, name ? name : ""))
            return ERROR_FILE_NOT_FOUND;
        Touch(db, at.id);
        return ERROR_SUCCESS;
    });
}

// Deleting opens the doomed key itself, as the platform does, so the rights of
// the handle passed in do not matter; a read-only hive and the roots refuse.
LSTATUS DeleteKeyAt(HKEY parent, LPCSTR subkey) {
    // Null is refused, but an empty string names the handle's own key. That deletes the key of an
    // open handle, while a predefined one is refused below.
    if (!subkey)
        return ERROR_INVALID_PARAMETER;
    auto lock = Lock();
    Target target;
    Path path;
    if (LSTATUS status = ResolvePath(parent, subkey, &target, &path); status != ERROR_SUCCESS)
        return status;
    if (path.empty() && target.predefined)
        return ERROR_ACCESS_DENIED;
    const bool readOnly = ReadOnly(target.hive);
    return Run(Access::Write, [&](Db& db) {
        KeyRow doomed;
        if (LSTATUS found = LiveBelow(db, target, path, &doomed); found != ERROR_SUCCESS)
            return found;
        // A key with subkeys is refused with the platform's answer.
        if (readOnly || HasChildren(db, doomed.id))
            return LSTATUS(ERROR_ACCESS_DENIED);
        // The last argument also removes the key itself; DeleteTreeAt passes false to keep it. The
        // children check above leaves just this one key to delete.
        DeleteTree(db, doomed.id, true);
        Touch(db, doomed.parent);
        return LSTATUS(ERROR_SUCCESS);
    });
}

LSTATUS DeleteTreeAt(HKEY parent, LPCSTR subkey) {
    auto lock = Lock();
    Target target;
    Path path;
    if (LSTATUS status = ResolvePath(parent, subkey, &target, &path); status != ERROR_SUCCESS)
        return status;
    // Without a subkey the handle's own key is emptied through the handle.
    const bool whole = !path.empty();
    // All three rights are needed, hence the comparison with the full mask. A handle opened with
    // KEY_READ may enumerate and query but lacks DELETE, so it is refused.
    constexpr REGSAM kEmptyRights = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
    if (!whole && (target.access & kEmptyRights) != kEmptyRights)
        return ERROR_ACCESS_DENIED;
    const bool readOnly = ReadOnly(target.hive);
    return Run(Access::Write, [&](Db& db) {
        KeyRow top;
        if (LSTATUS found = LiveBelow(db, target, path, &top); found != ERROR_SUCCESS)
            return found;
        if (readOnly)
            return LSTATUS(ERROR_ACCESS_DENIED);
        DeleteTree(db, top.id, whole);
        // When the top key is gone its parent is the one that changed; when it was just emptied,
        // it is still there to touch.
        Touch(db, whole ? top.parent : top.id);
        return LSTATUS(ERROR_SUCCESS);
    });
}

LSTATUS EnumKey(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                LPSTR className, LPDWORD classSize, PFILETIME written) {
    if (!name || !nameSize || reserved || (className && !classSize))
        return ERROR_INVALID_PARAMETER;
    SubkeyRow subkey;
    LSTATUS status =
        OnKey(key, KEY_ENUMERATE_SUB_KEYS, Access::Read, [&](Db& db, const KeyRow& at) {
            return SubkeyAt(db, at.id, index, &subkey) ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
        });
    if (status != ERROR_SUCCESS)
        return status;
    // Both buffers are checked before either is written.
    if (subkey.name.size() + 1 > *nameSize ||
        (className && subkey.className.size() + 1 > *classSize))
        return ERROR_MORE_DATA;
    // The sizes were checked above, so these copies cannot fail and their results need no test.
    PutName(subkey.name, name, nameSize);
    if (className)
        PutName(subkey.className, className, classSize);
    PutFileTime(subkey.written, written);
    return ERROR_SUCCESS;
}

LSTATUS EnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                  LPDWORD type, LPBYTE data, LPDWORD size) {
    if (!name || !nameSize || reserved || (data && !size))
        return ERROR_INVALID_PARAMETER;
    ValueRow value;
    LSTATUS status = OnKey(key, KEY_QUERY_VALUE, Access::Read, [&](Db& db, const KeyRow& at) {
        return ValueAt(db, at.id, index, &value) ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
    });
    if (status != ERROR_SUCCESS)
        return status;
    // From here *nameSize holds the length, also if PutData then returns ERROR_MORE_DATA, so a
    // caller must set it to the buffer's size again before it retries.
    if (!PutName(value.name, name, nameSize))
        return ERROR_MORE_DATA;
    return PutData(value, type, data, size);
}

LSTATUS QueryInfo(HKEY key, LPSTR className, LPDWORD classSize, LPDWORD reserved, LPDWORD subkeys,
                  LPDWORD maxSubkeyName, LPDWORD maxClass, LPDWORD values, LPDWORD maxValueName,
                  LPDWORD maxValueData, LPDWORD securitySize, PFILETIME written) {
    if (reserved || (className && !classSize))
        return ERROR_INVALID_PARAMETER;
    KeyInfo info;
    LSTATUS status = OnKey(key, KEY_QUERY_VALUE, Access::Read, [&](Db& db, const KeyRow& at) {
        // The two arguments select the overload that gathers the figures from the database, not
        // this function.
        info = platform::registry::QueryInfo(db, at.id);
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS)
        return status;
    // The size reported on failure leaves out the terminator, so a retry needs one character more.
    // The remaining outputs are not written in that case.
    if (className && !PutName(info.className, className, classSize)) {
        *classSize = DWORD(info.className.size());
        return ERROR_MORE_DATA;
    }
    if (!className && classSize)
        *classSize = DWORD(info.className.size());
    if (subkeys)
        *subkeys = info.subkeys;
    if (maxSubkeyName)
        *maxSubkeyName = info.maxSubkeyName;
    if (maxClass)
        *maxClass = info.maxSubkeyClass;
    if (values)
        *values = info.values;
    if (maxValueName)
        *maxValueName = info.maxValueName;
    if (maxValueData)
        *maxValueData = info.maxValueData;
    if (securitySize)
        *securitySize = 0; // keys carry no security descriptor here
    PutFileTime(info.written, written);
    return ERROR_SUCCESS;
}

} // namespace platform::registry
