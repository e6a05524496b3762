/*
 * Changes registry keys and values and, inside AllOrNothing, records a closure that reverses each
 * change. The journal is a local vector of AllOrNothing that the helpers reach through a
 * thread-local pointer; without one they change the registry directly. What a closure needs must
 * be read before its change is made, so trees and values are copied ahead of a write or delete. On
 * failure the closures run newest first, so each meets the registry as its own change left it.
 */
#include "com/registry_changes.h"

#include <platform/boundary.h>
#include <platform/oleauto.h>
#include <platform/registrar.h>

#include <functional>
#include <memory>
#include <vector>

namespace platform::com {

namespace {

struct SavedValue {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

// A key with everything below it, as it was before a change.
struct SavedKey {
    std::string path;
    std::vector<SavedValue> values;
    std::vector<SavedKey> children;
};

using Undo = std::function<void()>;

// The journal of the AllOrNothing call running on this thread, null outside one.
thread_local std::vector<Undo>* t_journal = nullptr;

void Note(Undo undo) {
    if (t_journal)
        t_journal->push_back(std::move(undo));
}

bool Save(HKEY root, const std::string& path, SavedKey* saved) {
    UniqueKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return false;
    saved->path = path;
    for (DWORD i = 0;; ++i) {
        char name[REG_MAX_KEY_NAME_LENGTH + 1];
        DWORD nameSize = sizeof name, type = 0, size = 0;
        // With no data buffer the call reports only the size; the query below then fetches the
        // bytes into a string of that size.
        if (RegEnumValueA(key.get(), i, name, &nameSize, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            break;
        SavedValue value{name, type, std::string(size, '\0')};
        RegQueryValueExA(key.get(), name, nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data.data()), &size);
        value.data.resize(size);
        saved->values.push_back(std::move(value));
    }
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[REG_MAX_KEY_NAME_LENGTH + 1];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key.get(), i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    // The subkey names were collected first so that this key can be closed before the recursion,
    // whose calls open their children by full path.
    key.reset(); // one key open at a time down the tree
    for (const std::string& name : names) {
        SavedKey child;
        if (Save(root, path + "\\" + name, &child))
            saved->children.push_back(std::move(child));
    }
    return true;
}

// The key comes before its values and its children, each of which needs it. RegCreateKeyExA opens
// a key that still exists, so a tree that was only partly deleted is filled up again.
void Restore(HKEY root, const SavedKey& saved) {
    UniqueKey key;
    if (RegCreateKeyExA(root, saved.path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(),
                        nullptr) != ERROR_SUCCESS)
        return;
    for (const SavedValue& value : saved.values)
        RegSetValueExA(key.get(), value.name.c_str(), 0, value.type,
                       reinterpret_cast<const BYTE*>(value.data.data()), DWORD(value.data.size()));
    key.reset();
    for (const SavedKey& child : saved.children)
        Restore(root, child);
}

// The value as it is now, to put back later.
Undo UndoOfValue(HKEY root, const std::string& path, const std::string& name) {
    UniqueKey key;
    SavedValue old{name};
    bool existed = false;
    // If the key or the value is missing, existed stays false and the undo deletes the value
    // instead of writing one back.
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, key.out()) == ERROR_SUCCESS) {
        DWORD size = 0;
        if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &old.type, nullptr, &size) ==
            ERROR_SUCCESS) {
            old.data.resize(size);
            existed =
                RegQueryValueExA(key.get(), name.c_str(), nullptr, &old.type,
                                 reinterpret_cast<BYTE*>(old.data.data()), &size) == ERROR_SUCCESS;
            old.data.resize(size);
        }
    }
    // Captures copies, because the closure runs long after the caller's arguments are gone, and
    // opens the key anew rather than keeping a handle in the journal.
    return [root, path, old, existed] {
        UniqueKey key;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_SET_VALUE, key.out()) != ERROR_SUCCESS)
            return;
        if (existed)
            RegSetValueExA(key.get(), old.name.c_str(), 0, old.type,
                           reinterpret_cast<const BYTE*>(old.data.data()), DWORD(old.data.size()));
        else
            RegDeleteValueA(key.get(), old.name.c_str());
    };
}

} // namespace

bool KeyExists(HKEY root, const std::string& path) {
    UniqueKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS)
        return false;
    return true;
}

bool KeyHasSubkeys(HKEY root, const std::string& path) {
    UniqueKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0;
    RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr);
    return subkeys > 0;
}

LSTATUS CreateKeyPath(HKEY root, const std::string& path) {
    // The topmost key that does not exist yet goes again on undo.
    for (size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
        // For A\B\C with only A present, the prefixes A and A\B are tested. A\B is the first one
        // missing, and deleting its tree on undo takes C along. At the last round end is npos and
        // the prefix is the whole path.
        std::string prefix = path.substr(0, end);
        if (!KeyExists(root, prefix)) {
            Note([root, prefix] { RegDeleteTreeA(root, prefix.c_str()); });
            break;
        }
        if (end == std::string::npos)
            break;
    }
    UniqueKey key;
    LSTATUS status =
        RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr);
    return status;
}

LSTATUS WriteValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                   const void* data, DWORD size) {
    LSTATUS status = CreateKeyPath(root, path);
    if (status != ERROR_SUCCESS)
        return status;
    // Noted after the key's own undo, so on failure the value is put back first and a newly made
    // key goes last.
    if (t_journal)
        Note(UndoOfValue(root, path, name));
    UniqueKey key;
    status = RegOpenKeyExA(root, path.c_str(), 0, KEY_SET_VALUE, key.out());
    if (status != ERROR_SUCCESS)
        return status;
    status = RegSetValueExA(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    return status;
}

LSTATUS WriteString(HKEY root, const std::string& path, const std::string& name,
                    const std::string& text) {
    // The size of a REG_SZ value includes the terminating NUL: "abc" is stored as 4 bytes.
    return WriteValue(root, path, name, REG_SZ, text.c_str(), DWORD(text.size() + 1));
}

LSTATUS RemoveTree(HKEY root, const std::string& path) {
    if (t_journal) {
        // Shared, because std::function needs a copyable closure and a copy should not duplicate
        // the whole saved tree.
        auto saved = std::make_shared<SavedKey>();
        if (!Save(root, path, saved.get()))
            return ERROR_FILE_NOT_FOUND;
        Note([root, saved] { Restore(root, *saved); });
    }
    return RegDeleteTreeA(root, path.c_str());
}

LSTATUS RemoveValue(HKEY root, const std::string& path, const std::string& name) {
    UniqueKey key;
    LSTATUS status = RegOpenKeyExA(root, path.c_str(), 0, KEY_SET_VALUE, key.out());
    if (status != ERROR_SUCCESS)
        return status;
    if (t_journal)
        Note(UndoOfValue(root, path, name));
    status = RegDeleteValueA(key.get(), name.c_str());
    return status;
}

PLATFORM_CXX_API HRESULT AllOrNothing(const std::function<HRESULT()>& body) {
    // A nested call joins the outer journal. Its failure undoes nothing by itself, so the outer
    // body has to return that failure for the changes to be taken back.
    if (t_journal)
        return body();
    std::vector<Undo> journal;
    t_journal = &journal;
    HRESULT hr = E_FAIL;
    try {
        hr = body();
    } catch (...) {
        // An exception becomes a failure code, so it takes the same undo path below.
        hr = E_UNEXPECTED;
    }
    // The journal is about to go out of scope; a pointer left behind would make the next change on
    // this thread write into a dead vector.
    t_journal = nullptr;
    if (FAILED(hr))
        for (auto undo = journal.rbegin(); undo != journal.rend(); ++undo)
            (*undo)();
    return hr;
}

} // namespace platform::com
