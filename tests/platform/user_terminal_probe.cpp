// A program that shows a message box and the settings dialog of the test
// module, and prints what came of them: "answer <id>", "result <value>".
// The dialog lists three cards for playback (the last with a long name) and
// none for recording, whose list is disabled; so is OK with "disabled-ok".
// With "labels" it shows only the dialog LABELS, whose four lists hold A and
// B, and ends with 100 + the last list's choice when Done is pressed.
//   user_terminal_probe <module path> [disabled-ok | labels]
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

INT_PTR LabelsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        for (int list = 10; list <= 13; ++list)
            for (const char* item : {"A", "B"})
                SendDlgItemMessageA(dialog, list, CB_ADDSTRING, 0, LPARAM(item));
        return TRUE;
    case WM_COMMAND:
        if (wparam != MAKEWPARAM(IDOK, BN_CLICKED))
            return FALSE;
        EndDialog(dialog, 100 + SendDlgItemMessageA(dialog, 13, CB_GETCURSEL, 0, 0));
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3)
        return 2;
    std::string option = argc == 3 ? argv[2] : "";
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module)
        return 3;
    if (option == "labels") {
        printf("result %ld\n", long(DialogBoxParamA(module, "labels", nullptr, LabelsProc, 0)));
        return 0;
    }
    int answer = MessageBoxA(nullptr, "Go on?", "Probe", MB_YESNO | MB_ICONQUESTION);
    printf("answer %d\n", answer);
    fflush(stdout);
    INT_PTR result =
        DialogBoxParamA(module, MAKEINTRESOURCEA(102), nullptr, Proc, option == "disabled-ok");
    printf("result %ld\n", long(result));
    return 0;
}
