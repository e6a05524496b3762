#include "registry/handles.h"

#include <platform/config.h>

#include <unordered_map>

namespace platform::registry {
namespace {

// The open keys of this process, under the registry lock. Values are
// multiples of four below the predefined keys, handed out in turn, so a
// closed handle stays invalid for a long time instead of naming a new key.
class HandleTable {
public:
    HKEY Insert(const KeyHandle& key) {
        do {
            next_ = next_ >= kLast ? kFirst : next_ + 4;
        } while (keys_.count(next_));
        keys_.emplace(next_, key);
        return reinterpret_cast<HKEY>(next_);
    }

    const KeyHandle* Find(HKEY key) const {
        auto found = keys_.find(reinterpret_cast<uintptr_t>(key));
        return found == keys_.end() ? nullptr : &found->second;
    }

    bool Remove(HKEY key) { return keys_.erase(reinterpret_cast<uintptr_t>(key)) > 0; }

private:
    static constexpr uintptr_t kFirst = 0x1000;
    static constexpr uintptr_t kLast = 0x7FFFFFF0;
    std::unordered_map<uintptr_t, KeyHandle> keys_;
    uintptr_t next_ = kFirst;
};

// Never destroyed, like the connection: threads may use it during exit.
HandleTable& Handles() {
    static HandleTable* table = new HandleTable;
    return *table;
}

} // namespace

bool IsPredefined(HKEY key) {
    return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT;
}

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

bool ReadOnly(Hive hive) {
    return hive == Hive::Machine && platform::config::Flag("registry.hklm_readonly", false);
}

REGSAM MapAccess(REGSAM desired, bool readOnly) {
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
    if (desired & MAXIMUM_ALLOWED)
        access |= readOnly ? KEY_READ : KEY_ALL_ACCESS;
    return access;
}

HKEY InsertHandle(const KeyHandle& key) {
    return Handles().Insert(key);
}

bool RemoveHandle(HKEY key) {
    return Handles().Remove(key);
}

} // namespace platform::registry
