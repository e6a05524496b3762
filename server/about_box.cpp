/*
 * Runs a modal dialog from the server module's resources; ShowAboutBox returns once AboutProc has
 * ended it, and the dialog's result is dropped.
 */
#include "about_box.h"

#include "server_module.h"

#include <platform/win32.h>

namespace tolvane {
namespace {

INT_PTR AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    // TRUE lets the dialog manager set the initial keyboard focus itself.
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL)
            return FALSE;
        EndDialog(dialog, IDOK);
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, IDOK);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void ShowAboutBox() {
    DialogBoxParamA(ServerModule().GetModuleInstance(), MAKEINTRESOURCEA(kAboutDialog),
                    GetActiveWindow(), AboutProc, 0);
}

} // namespace tolvane
