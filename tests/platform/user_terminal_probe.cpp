// A program that shows a message box and the settings dialog of the test
// module, and prints what came of them: "answer <id>", "result <value>".
//   user_terminal_probe <module path>
#include <platform/win32.h>
#include <platform/winuser.h>

#include <cstdio>
#include <initializer_list>

namespace {

INT_PTR Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        for (const char* card : {"Alpha", "Beta"})
            SendDlgItemMessageA(dialog, 1000, CB_ADDSTRING, 0, LPARAM(card));
        SendDlgItemMessageA(dialog, 1000, CB_SETCURSEL, 0, 0);
        EnableWindow(GetDlgItem(dialog, 1001), TRUE);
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
    if (argc != 2)
        return 2;
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module)
        return 3;
    int answer = MessageBoxA(nullptr, "Go on?", "Probe", MB_YESNO | MB_ICONQUESTION);
    printf("answer %d\n", answer);
    fflush(stdout);
    INT_PTR result = DialogBoxParamA(module, MAKEINTRESOURCEA(102), nullptr, Proc, 0);
    printf("result %ld\n", long(result));
    return 0;
}
