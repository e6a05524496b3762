// MessageBoxA: checks the request, works out its buttons, and lets the chosen
// backend answer it.
#include "user/backend.h"
#include "user/trace_text.h"

#include <platform/boundary.h>
#include <platform/kernel.h>
#include <platform/trace.h>

#include <cstdlib>
#include <strings.h>

namespace platform::user {
namespace {

struct ButtonInfo {
    int id;
    const char* name;
};

// Read in both directions: ButtonName goes from id to name, ButtonNamed from name to id.
const ButtonInfo kButtons[] = {
    {IDOK, "OK"},       {IDCANCEL, "Cancel"},     {IDABORT, "Abort"},
    {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"},     {IDYES, "Yes"},
    {IDNO, "No"},       {IDTRYAGAIN, "TryAgain"}, {IDCONTINUE, "Continue"}};

// The buttons of each MB_ type, in the order shown.
const std::vector<int> kButtonSets[] = {
    {IDOK},        {IDOK, IDCANCEL},    {IDABORT, IDRETRY, IDIGNORE},      {IDYES, IDNO, IDCANCEL},
    {IDYES, IDNO}, {IDRETRY, IDCANCEL}, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}};

} // namespace

const char* ButtonName(int id) {
    for (const ButtonInfo& button : kButtons)
        if (button.id == id)
            return button.name;
    return "?";
}

// Takes a name in any case or a decimal id: "yes" gives IDYES and "4" gives IDRETRY. "4x", "12"
// and an empty name give 0, which is no button's id.
int ButtonNamed(std::string_view name) {
    // strcasecmp and strtol need a terminating zero, which a string_view does not promise.
    std::string text(name);
    for (const ButtonInfo& button : kButtons)
        if (strcasecmp(button.name, text.c_str()) == 0)
            return button.id;
    char* end = nullptr;
    long number = strtol(text.c_str(), &end, 10);
    return !text.empty() && !*end && number >= IDOK && number <= IDCONTINUE ? int(number) : 0;
}

// The mask drops the button and default bits: MB_YESNO | MB_ICONERROR is 0x14, and 0x10 remains.
const char* IconName(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return "error";
    case MB_ICONQUESTION:
        return "question";
    case MB_ICONWARNING:
        return "warning";
    case MB_ICONINFORMATION:
        return "information";
    default:
        return "none";
    }
}

} // namespace platform::user

using namespace platform::user;

PLATFORM_API int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    int result = platform::ValueAtBoundary<int>(0, [&]() -> int {
        if (hWnd && !IsWindow(hWnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        UINT kind = uType & MB_TYPEMASK;
        // The type is also the index into kButtonSets: 0 to 6 have a set, 7 and above are refused.
        if (kind >= std::size(kButtonSets)) {
            SetLastError(ERROR_INVALID_MSGBOX_STYLE);
            return 0;
        }
        MessageBoxRequest request;
        request.owner = hWnd;
        // Only a null caption becomes "Error"; an empty one stays empty.
        request.caption = lpCaption ? lpCaption : "Error";
        request.text = lpText ? lpText : "";
        request.type = uType;
        request.buttons = kButtonSets[kind];
        // Moves the default-button bits down to an index: MB_DEFBUTTON2 is 0x100 and gives 1, so
        // IDNO for MB_YESNO. An index past the set, such as MB_DEFBUTTON3 with two buttons, falls
        // back to the first.
        size_t preferred = (uType & MB_DEFMASK) >> 8;
        request.defaultButton = request.buttons[preferred < request.buttons.size() ? preferred : 0];

        std::string why;
        // Chosen before the owner is touched, so a failure here leaves the owner enabled.
        Backend* backend = ChosenBackend(why);
        if (!backend) {
            ReportNotShown("the message box \"" + request.caption + "\"", why);
            SetLastError(ERROR_NOT_SUPPORTED);
            return 0;
        }
        // Modal: the owner takes no input while the box is up.
        bool ownerDisabled = hWnd && IsWindowEnabled(hWnd);
        // An owner that was already disabled is not enabled afterwards.
        if (ownerDisabled)
            EnableWindow(hWnd, FALSE);
        int answer = backend->ShowMessageBox(request);
        if (ownerDisabled)
            EnableWindow(hWnd, TRUE);
        SetLastError(ERROR_SUCCESS);
        return answer;
    });
    PLATFORM_TRACE(user, "MessageBoxA %p \"%s\" \"%s\" %#x = %d", static_cast<void*>(hWnd),
                   NameText(lpText), NameText(lpCaption), uType, result);
    return result;
}
