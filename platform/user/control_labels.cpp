// Which text names a combo box for a person. Templates rarely say: the label
// is simply a static text placed beside or above the list, or the group box
// around it, so it is found by position, in dialog units.
#include "user/dialog_session.h"

#include <algorithm>
#include <climits>

namespace platform::user {
namespace {

// A closed combo box is one row high; its cy includes the dropped-down list.
constexpr int kComboRow = 14;
// How far above a list its label may stand.
constexpr int kAboveReach = 12;

struct Span {
    int begin, end;
    bool Overlaps(const Span& other) const { return begin < other.end && other.begin < end; }
};

Span Rows(const ControlView& control) {
    return {control.y, control.y + control.cy};
}
Span Columns(const ControlView& control) {
    return {control.x, control.x + control.cx};
}

// Without the & marks, a trailing colon and parentheses around the whole text.
std::string LabelText(const std::string& text) {
    std::string label = Shown(text);
    while (!label.empty() && (label.back() == ':' || label.back() == ' '))
        label.pop_back();
    if (label.size() > 2 && label.front() == '(' && label.back() == ')' &&
        label.find_first_of("()", 1) == label.size() - 1)
        label = label.substr(1, label.size() - 2);
    return label;
}

// The nearest unused static text on the combo box's row (left of it first),
// else just above it; -1 for none.
int StaticFor(const DialogView& view, const ControlView& combo, const std::vector<bool>& used) {
    Span row{combo.y, combo.y + std::min(combo.cy, kComboRow)};
    Span columns = Columns(combo);
    int left = -1, right = -1, above = -1;
    int leftGap = INT_MAX, rightGap = INT_MAX, aboveGap = INT_MAX;
    for (size_t at = 0; at < view.controls.size(); ++at) {
        const ControlView& text = view.controls[at];
        if (text.kind != ControlKind::Static || used[at] || LabelText(text.text).empty() ||
            !(text.style & WS_VISIBLE))
            continue;
        if (Rows(text).Overlaps(row)) {
            if (text.x + text.cx <= combo.x + 2 && combo.x - (text.x + text.cx) < leftGap) {
                left = int(at);
                leftGap = combo.x - (text.x + text.cx);
            } else if (text.x >= combo.x + combo.cx - 2 &&
                       text.x - (combo.x + combo.cx) < rightGap) {
                right = int(at);
                rightGap = text.x - (combo.x + combo.cx);
            }
        } else if (Columns(text).Overlaps(columns) && text.y + text.cy <= combo.y + 2) {
            int gap = combo.y - (text.y + text.cy);
            if (gap <= kAboveReach && gap < aboveGap) {
                above = int(at);
                aboveGap = gap;
            }
        }
    }
    return left >= 0 ? left : right >= 0 ? right : above;
}

// The innermost group box around the combo box's row; -1 for none.
int GroupFor(const DialogView& view, const ControlView& combo) {
    int found = -1;
    for (size_t at = 0; at < view.controls.size(); ++at) {
        const ControlView& group = view.controls[at];
        bool around = group.kind == ControlKind::GroupBox && group.x <= combo.x &&
                      group.y <= combo.y && group.x + group.cx >= combo.x + combo.cx &&
                      group.y + group.cy >= combo.y + std::min(combo.cy, kComboRow);
        if (around && (found < 0 || group.cx * group.cy < view.controls[size_t(found)].cx *
                                                              view.controls[size_t(found)].cy))
            found = int(at);
    }
    return found;
}

} // namespace

std::string Shown(const std::string& text) {
    std::string shown;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '&' && at + 1 < text.size())
            ++at;
        shown += text[at];
    }
    return shown;
}

void FindLabels(DialogView& view) {
    std::vector<bool> used(view.controls.size(), false);
    std::vector<int> groups(view.controls.size(), -1);
    for (ControlView& combo : view.controls) {
        if (combo.kind != ControlKind::ComboBox)
            continue;
        int label = StaticFor(view, combo, used);
        if (label >= 0) {
            used[size_t(label)] = true;
            combo.label = LabelText(view.controls[size_t(label)].text);
            combo.labelIndex = label;
        }
    }
    // A group box names a list only when it holds no other unnamed list.
    for (size_t at = 0; at < view.controls.size(); ++at)
        if (view.controls[at].kind == ControlKind::ComboBox && view.controls[at].label.empty())
            groups[at] = GroupFor(view, view.controls[at]);
    for (size_t at = 0; at < view.controls.size(); ++at) {
        if (groups[at] < 0)
            continue;
        int sharing = 0;
        for (int group : groups)
            sharing += group == groups[at];
        if (sharing == 1)
            view.controls[at].label = LabelText(view.controls[size_t(groups[at])].text);
    }
}

} // namespace platform::user
