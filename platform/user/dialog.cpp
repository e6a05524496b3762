// Modal dialogs: built from a module's template, run on the calling thread by
// the chosen backend, ended by EndDialog.
#include "user/backend.h"
#include "user/messages.h"
#include "user/trace_text.h"

#include <platform/boundary.h>
#include <platform/dialog_template.h>
#include <platform/kernel.h>
#include <platform/resources.h>
#include <platform/trace.h>

namespace platform::user {
namespace {

// The dialog class's data: the dialog procedure and how the dialog ended.
class DialogState final : public ControlState {
public:
    // Null until RunModal sets it after Build, so messages sent while the windows are being
    // created get the default handling in DialogWindowProc.
    DLGPROC proc = nullptr;
    // Shared with RunModal and its session, so the result can still be read if the dialog
    // procedure destroys the window, and this state with it.
    const std::shared_ptr<DialogOutcome> outcome = std::make_shared<DialogOutcome>();
};

// The last component of the module's path: "/opt/app/main.so" gives "main.so". Without a slash
// find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole text.
std::string ModuleFileName(HMODULE module) {
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // 0 is a failure; a length that fills the buffer means the path was cut off, and its last
    // component could be wrong.
    if (length == 0 || length >= sizeof path)
        return "?";
    std::string text(path, length);
    return text.substr(text.find_last_of('/') + 1);
}

// `dialog` may be used only while `error` is ERROR_SUCCESS; a failed parse can leave it partly
// filled.
struct Loaded {
    DialogTemplate dialog;
    DWORD error = ERROR_SUCCESS;
};

Loaded LoadTemplate(HMODULE module, LPCSTR name) {
    Loaded loaded;
    HRSRC found = FindResourceA(module, name, RT_DIALOG);
    if (!found) {
        loaded.error = GetLastError();
        return loaded;
    }
    // The length comes from SizeofResource, so the text needs no terminating zero.
    auto* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
    std::string why;
    if (!ParseDialogTemplate(std::string_view(text, SizeofResource(module, found)), loaded.dialog,
                             why)) {
        // The caller gets only ERROR_INVALID_DATA; the parser's reason goes to the debug output,
        // with the template and module it concerns.
        std::string message = "DialogBoxParamA: the dialog template " +
                              ResourceName::Of(name).Text() + " of " + ModuleFileName(module) +
                              " is malformed: " + why + "\n";
        OutputDebugStringA(message.c_str());
        loaded.error = ERROR_INVALID_DATA;
    }
    return loaded;
}

// The dialog window and its controls, exactly as the template has them.
HWND Build(const DialogTemplate& dialog, HMODULE module, HWND owner, DWORD& error) {
    HWND window =
        CreateWindowExA(dialog.exStyle, "#32770", dialog.caption.c_str(), dialog.style, dialog.x,
                        dialog.y, dialog.cx, dialog.cy, owner, nullptr, module, nullptr);
    if (!window) {
        error = GetLastError();
        return nullptr;
    }
    // For a child window the menu argument carries the control's id, which GetDlgItem later
    // searches for. One control that cannot be created fails the whole dialog.
    for (const DialogControl& control : dialog.controls) {
        if (!CreateWindowExA(control.exStyle, control.className.c_str(), control.text.c_str(),
                             control.style, control.x, control.y, control.cx, control.cy, window,
                             reinterpret_cast<HMENU>(INT_PTR(control.id)), module, nullptr)) {
            // Read before DestroyWindow, which may change the last error. Destroying the dialog
            // also takes the controls made so far.
            error = GetLastError();
            DestroyWindow(window);
            return nullptr;
        }
    }
    return window;
}

// The control that gets the focus first: the first visible, enabled tab stop.
HWND FirstTabStop(HWND dialog) {
    std::lock_guard lock(Lock());
    Window* window = LookupWindow(dialog);
    // Walks a copy of the child list, or an empty one when the dialog is unknown.
    for (HWND child : window ? window->children : std::vector<HWND>{}) {
        Window* control = LookupWindow(child);
        DWORD wanted = WS_TABSTOP | WS_VISIBLE;
        // Both wanted bits must be set and WS_DISABLED clear: a visible tab stop that is also
        // disabled leaves an extra bit after the mask and fails the comparison.
        if (control && (control->style & (wanted | WS_DISABLED)) == wanted)
            return child;
    }
    return nullptr;
}

// Returns what EndDialog was given, or 0 for a bad owner and -1 for other failures. A dialog may
// end with 0 or -1 too, so only `error` tells the cases apart.
INT_PTR RunModal(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param,
                 DWORD& error) {
    if (owner && !IsWindow(owner)) {
        error = ERROR_INVALID_WINDOW_HANDLE;
        return 0;
    }
    HMODULE module = instance ? instance : ProgramInstance();
    Loaded loaded = LoadTemplate(module, name);
    if (loaded.error != ERROR_SUCCESS) {
        error = loaded.error;
        return -1;
    }
    // The backend is settled before the dialog exists: one that cannot show
    // it fails the call without running the dialog procedure at all.
    std::string why;
    Backend* backend = ChosenBackend(why);
    if (!backend) {
        ReportNotShown("the dialog \"" + loaded.dialog.caption + "\" of " + ModuleFileName(module),
                       why);
        error = ERROR_NOT_SUPPORTED;
        return -1;
    }
    // Taken before Build, since the new dialog may become the active window; put back at the end.
    HWND previousActive = GetActiveWindow();
    HWND dialog = Build(loaded.dialog, module, owner, error);
    if (!dialog)
        return -1;
    DialogState* state = StateOf<DialogState>(dialog);
    if (!state) { // a module's own class "#32770" took the dialog class's place
        DestroyWindow(dialog);
        error = ERROR_CANNOT_FIND_WND_CLASS;
        return -1;
    }
    state->proc = proc;
    // Copied out now because WM_INITDIALOG may destroy the window, after which `state` would
    // dangle.
    std::shared_ptr<DialogOutcome> outcome = state->outcome;
    // Modal: the owner takes no input while the dialog is up.
    bool ownerDisabled = owner && IsWindowEnabled(owner);
    // Only an owner that was enabled is disabled here and enabled again later; one that was
    // already disabled, say by another dialog, stays so.
    if (ownerDisabled)
        EnableWindow(owner, FALSE);

    // FirstTabStop has released the lock by the time the procedure runs. The return value is
    // ignored, so the procedure cannot use it to keep the focus from the proposed control. An
    // EndDialog made in here is already recorded in `outcome` when the session is created.
    CallWindow(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(FirstTabStop(dialog)), param);
    DialogView identity;
    identity.module = ModuleFileName(module);
    identity.templateName = ResourceName::Of(name);
    identity.hasFont = loaded.dialog.hasFont;
    identity.fontSize = loaded.dialog.fontSize;
    identity.fontFace = loaded.dialog.fontFace;
    DialogSession session(dialog, std::move(identity), outcome);
    // A dialog ended in WM_INITDIALOG is never shown.
    if (!session.Ended())
        backend->RunDialog(session);

    INT_PTR result = session.Result();
    // The dialog procedure may have destroyed the window itself. EndDialog does not, so this is
    // where an ended dialog normally goes.
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    if (ownerDisabled)
        EnableWindow(owner, TRUE);
    const std::shared_ptr<Queue>& self = CurrentQueue();
    {
        std::lock_guard lock(Lock());
        // The window that was active before may have been destroyed while the dialog ran; then the
        // queue's active window is left as it is.
        if (LookupWindow(previousActive))
            self->active = previousActive;
    }
    error = ERROR_SUCCESS;
    return result;
}

} // namespace

// DialogState is local to this file, so callers get it as its base class, and StateOf<DialogState>
// finds the real type again.
std::unique_ptr<ControlState> MakeDialogState() {
    return std::make_unique<DialogState>();
}

// The dialog class's window procedure: the dialog procedure first; what it
// leaves (FALSE) gets the default handling, which ends nothing: WM_CLOSE and
// commands such as IDCANCEL do nothing unless the procedure calls EndDialog.
LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    DialogState* state = StateOf<DialogState>(hwnd);
    if (state && state->proc) {
        // Any nonzero value from the procedure becomes the result of the message itself, not just
        // a sign that it was handled.
        if (INT_PTR handled = state->proc(hwnd, message, wparam, lparam))
            return handled;
    }
    switch (message) {
    case WM_INITDIALOG:
    case WM_COMMAND:
    case WM_CLOSE:
        // WM_CLOSE must stop here: the usual default for it destroys the window, which would take
        // the dialog away with no outcome set.
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

} // namespace platform::user

using namespace platform::user;

PLATFORM_API INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                                     DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    INT_PTR result = platform::ValueAtBoundary<INT_PTR>(-1, [&]() -> INT_PTR {
        DWORD error = ERROR_SUCCESS;
        INT_PTR result =
            RunModal(hInstance, lpTemplateName, hWndParent, lpDialogFunc, dwInitParam, error);
        // Set last, so that calls made while the dialog ran or was taken down cannot leave their
        // own error code behind.
        SetLastError(error);
        return result;
    });
    PLATFORM_TRACE(user, "DialogBoxParamA %p %s owner %p = %ld", static_cast<void*>(hInstance),
                   NameText(lpTemplateName), static_cast<void*>(hWndParent),
                   static_cast<long>(result));
    return result;
}

// Only records the end; RunModal destroys the window once its session returns. A second call
// before that overwrites the result: 1 followed by 2 ends the dialog with 2.
PLATFORM_API BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
    BOOL result = platform::ValueAtBoundary<BOOL>(FALSE, [&]() -> BOOL {
        std::lock_guard lock(Lock());
        Window* window = LookupWindow(hDlg);
        // The cast gives null for a window of another class, which is reported differently from a
        // handle that names no window.
        auto* state = window ? dynamic_cast<DialogState*>(window->state.get()) : nullptr;
        if (!state) {
            SetLastError(window ? ERROR_WINDOW_NOT_DIALOG : ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        state->outcome->ended = true;
        state->outcome->result = nResult;
        window->owner->Notify(); // the modal loop may be asleep on another thread
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
    PLATFORM_TRACE(user, "EndDialog %p %ld = %d", static_cast<void*>(hDlg),
                   static_cast<long>(nResult), result);
    return result;
}

PLATFORM_API HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    HWND result = platform::ValueAtBoundary<HWND>(nullptr, [&]() -> HWND {
        std::lock_guard lock(Lock());
        Window* dialog = LookupWindow(hDlg);
        if (!dialog) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Looks at direct children only, and the first match wins: of several controls sharing an
        // id such as -1, the later ones cannot be reached this way.
        for (HWND child : dialog->children) {
            Window* control = LookupWindow(child);
            if (control && control->id == nIDDlgItem) {
                SetLastError(ERROR_SUCCESS);
                return child;
            }
        }
        SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
        return nullptr;
    });
    PLATFORM_TRACE(user, "GetDlgItem %p %d = %p", static_cast<void*>(hDlg), nIDDlgItem,
                   static_cast<void*>(result));
    return result;
}

PLATFORM_API LRESULT SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam,
                                         LPARAM lParam) {
    LRESULT result = platform::ValueAtBoundary<LRESULT>(0, [&]() -> LRESULT {
        // GetDlgItem sets the last error when there is no such control; the 0 returned then can
        // also be a control's ordinary answer. Its lock is released before SendMessageA runs the
        // control's procedure.
        HWND control = GetDlgItem(hDlg, nIDDlgItem);
        if (!control)
            return 0;
        return SendMessageA(control, Msg, wParam, lParam);
    });
    PLATFORM_TRACE(user, "SendDlgItemMessageA %p %d %#x %#lx %#lx = %#lx", static_cast<void*>(hDlg),
                   nIDDlgItem, Msg, static_cast<unsigned long>(wParam),
                   static_cast<unsigned long>(lParam), result);
    return result;
}
