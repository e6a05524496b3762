// Configure: the settings dialog in which the user chooses the real sound card
// behind each virtual device.
#include "card_choice.h"
#include "process_state.h"

#include <platform/winuser.h>

namespace morlenk {
namespace {

constexpr int kSettingsDialog = 102;
constexpr int kPlaybackCombo = 1000;
constexpr int kOkButton = 1001;
constexpr int kRecordingCombo = 1002;

LRESULT ToCombo(HWND dialog, int combo, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendDlgItemMessageA(dialog, combo, message, wParam, lParam);
}

void AddCard(HWND dialog, int combo, SoundCardEntry* entry) {
    LRESULT index =
        ToCombo(dialog, combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry->friendlyName));
    // CB_ADDSTRING returns the position the name was given, which in a sorted box need not be the
    // last, so the entry is attached by that index. The item holds a bare pointer into the card
    // list, which must therefore outlive the dialog.
    ToCombo(dialog, combo, CB_SETITEMDATA, WPARAM(index), reinterpret_cast<LPARAM>(entry));
}

// The entry chosen in a combo box, or null when nothing is selected.
SoundCardEntry* Chosen(HWND dialog, int combo) {
    LRESULT index = ToCombo(dialog, combo, CB_GETCURSEL);
    if (index == CB_ERR)
        return nullptr;
    LRESULT data = ToCombo(dialog, combo, CB_GETITEMDATA, WPARAM(index));
    return data == CB_ERR ? nullptr : reinterpret_cast<SoundCardEntry*>(data);
}

void Initialise(HWND dialog, SoundCardEntry* list) {
    bool playback = false, recording = false;
    for (SoundCardEntry* entry = list; entry; entry = entry->next) {
        // The two tests are independent: a card with caps 3 goes into both boxes, and both items
        // point to the same entry.
        if (entry->caps & kCanPlay) {
            AddCard(dialog, kPlaybackCombo, entry);
            playback = true;
        }
        if (entry->caps & kCanRecord) {
            AddCard(dialog, kRecordingCombo, entry);
            recording = true;
        }
    }
    if (playback)
        ToCombo(dialog, kPlaybackCombo, CB_SETCURSEL, 0);
    if (recording)
        ToCombo(dialog, kRecordingCombo, CB_SETCURSEL, 0);
    // A playback card is required before the choice can be saved, but a recording card is not:
    // with an empty recording box Chosen returns null, and SetRedirDev gets that null.
    EnableWindow(GetDlgItem(dialog, kOkButton), playback);
    EnableWindow(GetDlgItem(dialog, kRecordingCombo), recording);
}

INT_PTR SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Initialise(dialog, reinterpret_cast<SoundCardEntry*>(lParam));
        return TRUE;
    case WM_COMMAND:
        // The whole wParam is compared. Its high word is the notification code, which is 0 for a
        // button click, so other notifications do not match.
        if (wParam != kOkButton)
            return FALSE;
        // Both pointers lead into the list that Configure still holds, so they are valid for the
        // length of this call.
        SetRedirDev(Chosen(dialog, kPlaybackCombo), Chosen(dialog, kRecordingCombo), 0);
        EndDialog(dialog, 1);
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace
} // namespace morlenk

using namespace morlenk;

PLATFORM_EXPORT int32_t Configure() {
    ProcessState& state = State();
    // While this is set, LoadSettingsEntry neither reports a card without devices nor calls
    // Configure, so an open made during the listing does not start a second dialog from there.
    state.configuring = true;
    SoundCardEntry* list = GetAllDev();
    state.configuring = false;
    if (!list) {
        ShowError("No sound card found! Unable to do the streaming.");
        return -1;
    }
    DialogBoxParamA(state.module, MAKEINTRESOURCEA(kSettingsDialog), nullptr, SettingsDialogProc,
                    reinterpret_cast<LPARAM>(list));
    // The dialog is modal, so its combo boxes and their pointers into the list are gone by now.
    ReleaseList(list);
    return 0;
}
