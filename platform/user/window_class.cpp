// Window classes: registered per module (name and module handle), plus the
// built-in classes that dialogs are made of. Names ignore letter case.
#include "user/state.h"
#include "user/trace_text.h"

#include <platform/boundary.h>
#include <platform/kernel.h>
#include <platform/trace.h>

#include <cstring>
#include <strings.h>

namespace platform::user {
namespace {

// Atoms run from 0xC000 to 0xFFFF, 0x4000 = 16384 of them, and so fit the 16 bits in which a name
// argument can carry an atom instead of a pointer.
constexpr ATOM kFirstAtom = 0xC000;
// Without the terminator: 255 characters are accepted, 256 refused.
constexpr size_t kMaxName = 255;

// Registered classes are found by module and name, built-in ones by name from any module. Add
// gives a built-in class no module and no atom, and Unregister does not search that list.
struct Classes {
    std::vector<std::shared_ptr<WindowClass>> registered;
    std::vector<std::shared_ptr<WindowClass>> builtin;

    Classes() {
        Add("BUTTON", ButtonProc, nullptr);
        Add("COMBOBOX", ComboBoxProc, MakeComboBoxState);
        Add("STATIC", DefWindowProcA, nullptr);
        Add("#32770", DialogWindowProc, MakeDialogState); // the dialog class
    }

    void Add(const char* name, WNDPROC proc, std::unique_ptr<ControlState> (*makeState)()) {
        auto windowClass = std::make_shared<WindowClass>();
        windowClass->name = name;
        windowClass->proc = proc;
        windowClass->makeState = makeState;
        builtin.push_back(std::move(windowClass));
    }
};

// Built on first use and never deleted, so the lists stay usable while static objects are
// destroyed at exit. They have no lock of their own; callers must hold Lock().
Classes& TheClasses() {
    static Classes* classes = new Classes;
    return *classes;
}

// A name that fits 16 bits is an atom and must not be read as a string. The zero test keeps a null
// name from matching a class that has no atom.
bool Named(const WindowClass& windowClass, LPCSTR name) {
    if (IS_INTRESOURCE(name))
        return windowClass.atom != 0 && windowClass.atom == LOWORD(name);
    return strcasecmp(windowClass.name.c_str(), name) == 0;
}

// Gives the element's place in the vector, which Unregister needs for the erase. The pointer goes
// stale as soon as the list changes.
std::shared_ptr<WindowClass>* FindRegistered(LPCSTR name, HINSTANCE instance) {
    for (auto& windowClass : TheClasses().registered)
        if (windowClass->instance == instance && Named(*windowClass, name))
            return &windowClass;
    return nullptr;
}

// Gives the lowest atom not in use, so those of unregistered classes come back: with 0xC000 and
// 0xC002 taken the answer is 0xC001. Zero means that all are taken.
ATOM FreeAtom() {
    std::vector<bool> used(0x10000 - kFirstAtom);
    for (auto& windowClass : TheClasses().registered)
        used[windowClass->atom - kFirstAtom] = true;
    for (size_t at = 0; at < used.size(); ++at)
        if (!used[at])
            return ATOM(kFirstAtom + at);
    return 0;
}

DWORD Register(const WNDCLASSA& info, ATOM& atom) {
    LPCSTR name = info.lpszClassName;
    // The null and atom tests come first because the later ones read the string.
    if (!name || IS_INTRESOURCE(name) || !*name || strlen(name) > kMaxName || !info.lpfnWndProc)
        return ERROR_INVALID_PARAMETER;
    HINSTANCE instance = info.hInstance ? info.hInstance : ProgramInstance();
    std::lock_guard lock(Lock());
    // Only registered classes count as duplicates, so a module may register its own "BUTTON";
    // FindClass then prefers it for that module.
    if (FindRegistered(name, instance))
        return ERROR_CLASS_ALREADY_EXISTS;
    atom = FreeAtom();
    if (!atom)
        return ERROR_NOT_ENOUGH_MEMORY;
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->name = name;
    windowClass->instance = instance;
    windowClass->atom = atom;
    windowClass->style = info.style;
    windowClass->proc = info.lpfnWndProc;
    TheClasses().registered.push_back(std::move(windowClass));
    return ERROR_SUCCESS;
}

DWORD Unregister(LPCSTR name, HINSTANCE instance) {
    if (!name)
        return ERROR_CLASS_DOES_NOT_EXIST;
    if (!instance)
        instance = ProgramInstance();
    std::lock_guard lock(Lock());
    std::shared_ptr<WindowClass>* found = FindRegistered(name, instance);
    if (!found)
        return ERROR_CLASS_DOES_NOT_EXIST;
    if ((*found)->windows > 0)
        return ERROR_CLASS_HAS_WINDOWS;
    // The distance from data() is the index to erase.
    TheClasses().registered.erase(TheClasses().registered.begin() +
                                  (found - TheClasses().registered.data()));
    return ERROR_SUCCESS;
}

} // namespace

// The program's own module stands in for a null instance here and in Create, so a class registered
// with null is found by a window created with null.
HINSTANCE ProgramInstance() {
    static HINSTANCE program = GetModuleHandleA(nullptr);
    return program;
}

std::shared_ptr<WindowClass> FindClass(LPCSTR name, HINSTANCE instance) {
    if (!name)
        return nullptr;
    // The module's own classes go before the built-in ones. The caller must hold Lock(), as Create
    // does; the shared pointer returned stays good after the lock is released.
    if (std::shared_ptr<WindowClass>* found = FindRegistered(name, instance))
        return *found;
    if (IS_INTRESOURCE(name))
        return nullptr;
    for (auto& windowClass : TheClasses().builtin)
        if (Named(*windowClass, name))
            return windowClass;
    return nullptr;
}

} // namespace platform::user

using namespace platform::user;

PLATFORM_API ATOM RegisterClassA(const WNDCLASSA* lpWndClass) {
    ATOM result = platform::ValueAtBoundary<ATOM>(0, [&]() -> ATOM {
        ATOM atom = 0;
        DWORD error = lpWndClass ? Register(*lpWndClass, atom) : DWORD(ERROR_INVALID_PARAMETER);
        SetLastError(error);
        return error == ERROR_SUCCESS ? atom : 0;
    });
    PLATFORM_TRACE(user, "RegisterClassA %s = %u",
                   NameText(lpWndClass ? lpWndClass->lpszClassName : nullptr), unsigned(result));
    return result;
}

PLATFORM_API BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance) {
    BOOL result = platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        DWORD error = Unregister(lpClassName, hInstance);
        SetLastError(error);
        return error == ERROR_SUCCESS;
    });
    PLATFORM_TRACE(user, "UnregisterClassA %s %p = %d", NameText(lpClassName),
                   static_cast<void*>(hInstance), result);
    return result;
}
