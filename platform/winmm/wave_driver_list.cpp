// The driver list: the modules named by "wave1", "wave2", ... and "mixer1",
// "mixer2", ... under Drivers32, loaded on first use of the wave API.
#include "winmm/wave_drivers.h"

#include <platform/boundary.h>
#include <platform/kernel.h>
#include <platform/registry.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::winmm {
namespace {

constexpr char kDriversKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";

void Note(const std::string& text) {
    OutputDebugStringA(("wave API: " + text + "\n").c_str());
}

// A string value of the list; false when it is missing or not a string.
bool ReadListed(HKEY key, const std::string& name, bool* missing, std::string* module) {
    DWORD type = 0, size = 0;
    LSTATUS status = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    *missing = status == ERROR_FILE_NOT_FOUND;
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    std::string text(size, '\0');
    status = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(text.data()), &size);
    if (status != ERROR_SUCCESS)
        return false;
    text.resize(size);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    *module = text;
    return !text.empty();
}

struct Listed {
    std::string value; // "wave1", ...
    std::string module;
};

std::vector<Listed> ReadList(const char* prefix) {
    std::vector<Listed> list;
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriversKey, 0, KEY_QUERY_VALUE, key.out()) !=
        ERROR_SUCCESS)
        return list;
    for (int number = 1;; ++number) {
        std::string value = prefix + std::to_string(number);
        bool missing = false;
        std::string module;
        if (ReadListed(key.get(), value, &missing, &module))
            list.push_back({value, module});
        else if (missing)
            break;
        else
            Note(value + " is not a module name; skipped");
    }
    return list;
}

class DriverList;
DriverList& TheList();

// Concurrency: drivers_ grows only while loading_, on the one thread that
// holds mutex_; other threads wait on mutex_ until ready_ is set and from then
// on only read it. A driver called during the load may call the wave API on
// the loading thread: the recursive mutex lets it in, and it sees the drivers
// loaded so far. Drivers are added only after their last load message, so
// nobody calls a half-loaded one.
class DriverList {
public:
    const std::vector<Driver*>& Drivers() {
        if (!ready_.load(std::memory_order_acquire))
            Load();
        return drivers_;
    }

    // At exit, before the drivers' own static objects go.
    void FreeAll() {
        for (auto it = drivers_.rbegin(); it != drivers_.rend(); ++it)
            (*it)->Free();
    }

private:
    void Load() {
        std::lock_guard lock(mutex_);
        if (ready_.load(std::memory_order_relaxed) || loading_)
            return;
        loading_ = true;
        for (const Listed& listed : ReadList("wave"))
            Add(listed, {Role::Out, Role::In});
        for (const Listed& listed : ReadList("mixer"))
            Add(listed, {Role::Mixer});
        if (!drivers_.empty())
            std::atexit([] { TheList().FreeAll(); });
        loading_ = false;
        ready_.store(true, std::memory_order_release);
    }

    Driver* Loaded(HMODULE module) const {
        for (Driver* driver : drivers_)
            if (driver->module() == module)
                return driver;
        return nullptr;
    }

    void Add(const Listed& listed, std::initializer_list<Role> roles) {
        const std::string what = listed.value + "=\"" + listed.module + "\"";
        HMODULE module = LoadLibraryA(listed.module.c_str());
        if (!module) {
            Note(what + " left out: the module cannot be loaded (error " +
                 std::to_string(GetLastError()) + ")");
            return;
        }
        if (Driver* driver = Loaded(module)) {
            FreeLibrary(module); // one load per driver
            Serve(driver, roles, what);
            return;
        }
        auto proc = reinterpret_cast<DRIVERPROC>(GetProcAddress(module, "DriverProc"));
        auto driver = std::make_unique<Driver>(module, proc);
        bool any = false;
        for (Role role : roles)
            any |= driver->EntryOf(role) != nullptr;
        if (!proc || !any) {
            Note(what + " left out: " + (proc ? "no message entry point" : "no DriverProc"));
            FreeLibrary(module);
            return;
        }
        if (!driver->Proc(DRV_LOAD)) {
            Note(what + " left out: DRV_LOAD refused");
            FreeLibrary(module);
            return;
        }
        driver->Proc(DRV_ENABLE);
        LRESULT id = driver->Proc(DRV_OPEN);
        if (!id) {
            Note(what + " left out: DRV_OPEN refused");
            driver->Proc(DRV_DISABLE);
            driver->Proc(DRV_FREE);
            FreeLibrary(module);
            return;
        }
        driver->Opened(DWORD_PTR(id));
        Serve(driver.get(), roles, what);
        drivers_.push_back(driver.release()); // never destroyed, see Driver
    }

    // Takes on the roles the module has an entry point for, with DRVM_INIT.
    static void Serve(Driver* driver, std::initializer_list<Role> roles, const std::string& what) {
        bool served = false;
        for (Role role : roles) {
            if (driver->Serves(role))
                continue;
            if (DRIVERMESSAGEPROC entry = driver->EntryOf(role)) {
                entry(0, DRVM_INIT, 0, 0, 0);
                driver->Serve(role, entry);
                served = true;
            }
        }
        if (!served)
            Note(what + " adds nothing: the module is loaded already or lacks the entry point");
    }

    std::recursive_mutex mutex_;
    std::atomic<bool> ready_{false};
    bool loading_ = false;
    std::vector<Driver*> drivers_;
};

DriverList& TheList() {
    static auto* list = new DriverList; // used by exit handlers and driver threads to the end
    return *list;
}

} // namespace

UINT DeviceCount(Role role) {
    UINT count = 0;
    for (Driver* driver : TheList().Drivers())
        count += driver->Count(role);
    return count;
}

MMRESULT FindDevice(Role role, UINT id, DeviceRef* device) {
    UINT first = 0;
    for (Driver* driver : TheList().Drivers()) {
        UINT count = driver->Count(role);
        if (id >= first && id - first < count) {
            *device = {driver, id - first};
            return MMSYSERR_NOERROR;
        }
        first += count;
    }
    return MMSYSERR_BADDEVICEID;
}

std::vector<DeviceRef> Devices(Role role) {
    std::vector<DeviceRef> devices;
    for (Driver* driver : TheList().Drivers())
        for (UINT local = 0, count = driver->Count(role); local < count; ++local)
            devices.push_back({driver, local});
    return devices;
}

} // namespace platform::winmm
