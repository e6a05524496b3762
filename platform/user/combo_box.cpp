// The COMBOBOX class: a list of texts, each with a data value, and the index
// of the selected one. Indexes arrive in WPARAM as ints (-1 meaning none).
#include "user/state.h"

#include <cstring>
#include <strings.h>

namespace platform::user {
namespace {

// Keeps the items and selection of a combo box and answers the CB_ messages on them. ComboBoxProc
// finds the state by window handle, checks indexes with Has, and sends both ways of adding a text
// through Insert. The selection is either -1 or a valid index, so each change to the list adjusts
// it to stay on the same item.
class ComboBoxState final : public ControlState {
public:
    struct Item {
        std::string text;
        LPARAM data = 0;
    };
    std::vector<Item> items;
    int selection = -1;

    bool Has(int index) const { return index >= 0 && size_t(index) < items.size(); }
};

std::string TextOf(LPARAM lparam) {
    LPCSTR text = reinterpret_cast<LPCSTR>(lparam);
    return text ? std::string(text) : std::string();
}

// Where CBS_SORT puts a new text: after the texts that sort before or with it.
int SortedPlace(const ComboBoxState& state, const std::string& text) {
    // Ignores case and passes equal texts: "banana" added to "Apple", "Banana", "Cherry" gets
    // place 2, behind the "Banana" already there.
    int place = 0;
    while (size_t(place) < state.items.size() &&
           strcasecmp(state.items[size_t(place)].text.c_str(), text.c_str()) <= 0)
        ++place;
    return place;
}

LRESULT Insert(ComboBoxState& state, int place, std::string text) {
    // A place equal to the size is valid and appends.
    if (place < 0 || size_t(place) > state.items.size())
        return CB_ERR;
    state.items.insert(state.items.begin() + place, {std::move(text), 0});
    // The selected item moves down when the new one lands at or before it: selection 1 and place 1
    // give 2. With no selection, -1 is below every valid place and stays.
    if (state.selection >= place)
        ++state.selection;
    return place;
}

} // namespace

std::unique_ptr<ControlState> MakeComboBoxState() {
    return std::make_unique<ComboBoxState>();
}

LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    ComboBoxState* state = StateOf<ComboBoxState>(hwnd);
    if (!state)
        return DefWindowProcA(hwnd, message, wparam, lparam);
    int index = int(wparam);
    switch (message) {
    case CB_ADDSTRING: {
        std::string text = TextOf(lparam);
        bool sorted = false;
        {
            // The lock covers only the reading of the window's style.
            std::lock_guard lock(Lock());
            if (Window* window = LookupWindow(hwnd))
                sorted = window->style & CBS_SORT;
        }
        // Worked out in its own statement, because the next one moves the text away.
        int place = sorted ? SortedPlace(*state, text) : int(state->items.size());
        return Insert(*state, place, std::move(text));
    }
    case CB_INSERTSTRING:
        // Only -1 means append; Insert turns down other negative indexes with CB_ERR.
        return Insert(*state, index == -1 ? int(state->items.size()) : index, TextOf(lparam));
    case CB_DELETESTRING:
        if (!state->Has(index))
            return CB_ERR;
        state->items.erase(state->items.begin() + index);
        // Deleting the selected item leaves none selected; deleting an earlier one moves the index
        // down, so selection 3 becomes 2.
        if (state->selection == index)
            state->selection = -1;
        else if (state->selection > index)
            --state->selection;
        return LRESULT(state->items.size());
    case CB_RESETCONTENT:
        state->items.clear();
        state->selection = -1;
        return CB_OKAY;
    case CB_GETCOUNT:
        return LRESULT(state->items.size());
    case CB_GETCURSEL:
        return state->selection;
    case CB_SETCURSEL:
        // An index out of range clears the selection, as -1 does.
        state->selection = state->Has(index) ? index : -1;
        return state->selection;
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN: {
        if (!state->Has(index))
            return CB_ERR;
        const std::string& text = state->items[size_t(index)].text;
        // Copies the terminating null too, so the caller's buffer needs one byte more than the
        // length returned here and for CB_GETLBTEXTLEN.
        if (message == CB_GETLBTEXT && lparam)
            memcpy(reinterpret_cast<char*>(lparam), text.c_str(), text.size() + 1);
        return LRESULT(text.size());
    }
    case CB_GETITEMDATA:
        return state->Has(index) ? state->items[size_t(index)].data : CB_ERR;
    case CB_SETITEMDATA:
        if (!state->Has(index))
            return CB_ERR;
        state->items[size_t(index)].data = lparam;
        return TRUE;
    default:
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

} // namespace platform::user
