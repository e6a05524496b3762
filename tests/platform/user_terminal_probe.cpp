// A program that shows a message box and the settings dialog of the test
// module, and prints what came of them: "answer <id>", "result <value>".
// The dialog lists three cards for playback (the last with a long name) and
// none for recording, whose list is disabled; so is OK with "disabled-ok".
//   user_terminal_probe <module path> [disabled-ok]
#include <platform/win32.h>
#include <platform/winuser.h>

#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

const char* const kLongName =
    "Gamma, a sound card whose name is far too long for one line of a terminal window";

INT_PTR Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        for (const char* card : {"Alpha", "Beta", kLongName})
            SendDlgItemMessageA(dialog, 1000, CB_ADDSTRING, 0, LPARAM(card));
        SendDlgItemMessageA(dialog, 1000, CB_SETCURSEL, 0, 0);
        EnableWindow(GetDlgItem(dialog, 1001), lparam == 0);
        EnableWindow(GetDlgItem(dialog, 1002), FALSE);
        return TRUE;
    case WM_COMMAND:
        if (wparam != 1001)
            return FALSE;
        EndDialog(dialog, 10 + SendDlgItemMessageA(dialog, 1000, CB_GETCURSEL, 0, 0));
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, -5);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3)
        return 2;
    bool disabled_ok = argc == 3 && std::string(argv[2]) == "disabled-ok";
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module)
        return 3;
    int answer = MessageBoxA(nullptr, "Go on?", "Probe", MB_YESNO | MB_ICONQUESTION);
    printf("answer %d\n", answer);
    fflush(stdout);
    INT_PTR result = DialogBoxParamA(module, MAKEINTRESOURCEA(102), nullptr, Proc, disabled_ok);
    printf("result %ld\n", long(result));
    return 0;
}
