// A dialog as a GTK window: every control of the template at its place,
// converted from dialog units with the font the window really uses, and the
// keys of a dialog: Tab through the tab stops in template order, Enter for
// the default button (a focused push button takes it itself), Esc.
#include "user/desktop/gtk_window.h"

#include <algorithm>
#include <cstdint>
#include <deque>

namespace platform::user::desktop {
namespace {

// Builds a GTK window from a dialog's view, keeps its widgets in step with later views, and turns
// what the person does into events. Data comes in through Refresh, which compares the new view
// with the one last shown and touches mostly what differs. Input goes out through the signal
// handlers, which only put events into the shared inbox and leave the decision to whoever reads
// it. Widgets and view controls are paired by index, so both lists must keep the template's order.
bool IsButton(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::OtherButton;
}

class DialogWindow final : public GtkShown {
public:
    DialogWindow(const DialogView& view, std::shared_ptr<Inbox> inbox)
        : inbox_(std::move(inbox)), view_(view) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), view.title.c_str());
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
        gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
        // Needs the window, whose font it measures, and must run before the first X or Y, which
        // would otherwise work with a base of 1.
        MeasureDialogUnits();
        GtkWidget* fixed = gtk_fixed_new();
        gtk_widget_set_size_request(fixed, X(view.cx), Y(view.cy));
        gtk_container_add(GTK_CONTAINER(window_), fixed);
        for (const ControlView& control : view.controls)
            Add(GTK_FIXED(fixed), control);
        if (view.style & DS_CENTER)
            gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        else
            gtk_window_move(GTK_WINDOW(window_), X(view.x), Y(view.y));
        g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
        g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
        // Add creates the widgets without text or items; this first Refresh fills them and shows
        // the visible ones, which has to happen before one of them can take the focus.
        Refresh(view);
        gtk_widget_show(fixed);
        gtk_window_present(GTK_WINDOW(window_));
        if (GtkWidget* first = NextTabStop(nullptr, true))
            gtk_widget_grab_focus(first); // a combo box hands it to its button
    }

    // Runs before the members go away, so the control addresses and the window pointer held by the
    // signals stay valid while GTK tears the widgets down.
    ~DialogWindow() override { gtk_widget_destroy(window_); }

    void Update(const DialogView& view) override { Refresh(view); }

private:
    struct Control {
        GtkWidget* widget = nullptr; // null for classes the desktop cannot draw
        ControlKind kind = ControlKind::Other;
        int id = -1;
        // Lets the static signal handlers, which are given only a Control, reach the inbox and the
        // updating_ flag.
        DialogWindow* window = nullptr;
    };

    // Dialog units: a quarter of the font's average character width across,
    // an eighth of its height down.
    void MeasureDialogUnits() {
        PangoLayout* layout = gtk_widget_create_pango_layout(
            window_, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        g_object_unref(layout);
        // The sample has 52 letters, so width / 26 is twice the average width, and adding 1 before
        // halving rounds it. A width of 365 gives 14, then 15 / 2 = 7. The lower limit of 1 keeps
        // sizes from collapsing to zero.
        baseX_ = std::max(1, (width / 26 + 1) / 2);
        baseY_ = std::max(1, height);
    }
    // Adding half the divisor rounds to the nearest pixel: 50 units at a base of 7 are 352 / 4 =
    // 88.
    int X(int units) const { return (units * baseX_ + 2) / 4; }
    int Y(int units) const { return (units * baseY_ + 4) / 8; }

    void Add(GtkFixed* fixed, const ControlView& view) {
        // An entry is made even for a kind that gets no widget, since Refresh and NextTabStop
        // match controls_ to the view by index; leaving one out would shift all that follow.
        Control& control = controls_.emplace_back();
        control.kind = view.kind;
        control.id = view.id;
        control.window = this;
        GtkWidget* widget = nullptr;
        switch (view.kind) {
        case ControlKind::Static: {
            widget = gtk_label_new(nullptr);
            GtkLabel* label = GTK_LABEL(widget);
            gtk_label_set_line_wrap(label, TRUE);
            // The alignment is in the low two bits of the style; values other than center and
            // right align left.
            gtk_label_set_xalign(label, (view.style & 0x3) == SS_CENTER  ? 0.5f
                                        : (view.style & 0x3) == SS_RIGHT ? 1.0f
                                                                         : 0.0f);
            gtk_label_set_yalign(label, 0.0f);
            gtk_widget_set_size_request(widget, X(view.cx), Y(view.cy));
            break;
        }
        case ControlKind::GroupBox:
            widget = gtk_frame_new(nullptr);
            gtk_frame_set_label_widget(GTK_FRAME(widget), gtk_label_new(nullptr));
            gtk_widget_set_size_request(widget, X(view.cx), Y(view.cy));
            break;
        case ControlKind::ComboBox:
            widget = gtk_combo_box_text_new();
            KeepNarrow(widget);
            // The template's height includes the dropped-down list, so GTK is left to choose the
            // height of the closed box.
            gtk_widget_set_size_request(widget, X(view.cx), -1);
            g_signal_connect(widget, "changed", G_CALLBACK(OnChanged), &control);
            break;
        case ControlKind::PushButton:
        case ControlKind::OtherButton:
            widget = gtk_button_new();
            gtk_button_set_use_underline(GTK_BUTTON(widget), TRUE);
            gtk_widget_set_size_request(widget, X(view.cx), Y(view.cy));
            g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), &control);
            break;
        case ControlKind::Other:
            return;
        }
        control.widget = widget;
        gtk_fixed_put(fixed, widget, X(view.x), Y(view.y));
    }

    // A long item is cut short with an ellipsis rather than widening the list.
    static void KeepNarrow(GtkWidget* combo) {
        // The list returned belongs to the caller but the renderers in it do not, so only the list
        // is freed below.
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
        for (GList* cell = cells; cell; cell = cell->next)
            if (GTK_IS_CELL_RENDERER_TEXT(cell->data))
                g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, "max-width-chars", 1,
                             nullptr);
        g_list_free(cells);
    }

    // Makes every widget show what its control holds now.
    void Refresh(const DialogView& view) {
        // Emptying the list or setting the active item makes GTK emit "changed" at once. The flag
        // makes OnChanged ignore that; without it the program's own updates would come back as
        // choices by the person.
        updating_ = true;
        if (view.title != view_.title)
            gtk_window_set_title(GTK_WINDOW(window_), view.title.c_str());
        for (size_t at = 0; at < controls_.size() && at < view.controls.size(); ++at) {
            const ControlView& now = view.controls[at];
            // The constructor has already copied the view into view_, so on the first pass a
            // comparison would find nothing changed and leave the widgets blank. A null `before`
            // means set everything.
            const ControlView* before =
                !first_ && at < view_.controls.size() ? &view_.controls[at] : nullptr;
            GtkWidget* widget = controls_[at].widget;
            if (!widget)
                continue;
            if (!before || before->text != now.text) {
                switch (now.kind) {
                case ControlKind::Static:
                    // With SS_NOPREFIX an & is plain text, so neither Mnemonic nor GTK's
                    // underscore handling may touch it.
                    if (now.style & SS_NOPREFIX)
                        gtk_label_set_text(GTK_LABEL(widget), now.text.c_str());
                    else
                        gtk_label_set_text_with_mnemonic(GTK_LABEL(widget),
                                                         Mnemonic(now.text).c_str());
                    break;
                case ControlKind::GroupBox:
                    gtk_label_set_text_with_mnemonic(
                        GTK_LABEL(gtk_frame_get_label_widget(GTK_FRAME(widget))),
                        Mnemonic(now.text).c_str());
                    break;
                case ControlKind::PushButton:
                case ControlKind::OtherButton:
                    gtk_button_set_label(GTK_BUTTON(widget), Mnemonic(now.text).c_str());
                    break;
                default:
                    break;
                }
            }
            if (now.kind == ControlKind::ComboBox) {
                GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(widget);
                // Rebuilt only when the items differ, as removing them also drops the active item.
                if (!before || before->items != now.items) {
                    gtk_combo_box_text_remove_all(combo);
                    for (const std::string& item : now.items)
                        gtk_combo_box_text_append_text(combo, item.c_str());
                }
                // Must follow the rebuild: with new items and selection 2, the active item is -1
                // by now and is set back to 2 here. A selection of -1 clears it.
                if (gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) != now.selection)
                    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), now.selection);
                // The label is a separate widget that GTK does not connect with the list, so
                // assistive tools get the name from here.
                if (!before || before->label != now.label)
                    atk_object_set_name(gtk_widget_get_accessible(widget), now.label.c_str());
            }
            gtk_widget_set_sensitive(widget, now.enabled);
            bool visible = now.style & WS_VISIBLE;
            // show_all rather than show, because a group box holds a label widget of its own that
            // must appear with it.
            if (visible && !gtk_widget_get_visible(widget))
                gtk_widget_show_all(widget);
            else if (!visible)
                gtk_widget_hide(widget);
        }
        // Stored only after the loop, which still needs the old view for its comparisons.
        view_ = view;
        first_ = false;
        updating_ = false;
    }

    // The tab stop after `from` in template order (the first for null),
    // backwards when !forward; only visible, enabled tab stops count.
    GtkWidget* NextTabStop(GtkWidget* from, bool forward) {
        std::vector<GtkWidget*> stops;
        // SIZE_MAX stands for a focus that is on none of the stops.
        size_t current = SIZE_MAX;
        for (size_t at = 0; at < controls_.size() && at < view_.controls.size(); ++at) {
            GtkWidget* widget = controls_[at].widget;
            const ControlView& control = view_.controls[at];
            bool focusable = control.kind == ControlKind::ComboBox || IsButton(control.kind);
            if (!widget || !focusable || !(control.style & WS_TABSTOP) ||
                !(control.style & WS_VISIBLE) || !control.enabled)
                continue;
            // The focus inside a combo box sits on an inner widget, so a descendant counts as the
            // control itself.
            if (from && (from == widget || gtk_widget_is_ancestor(from, widget)))
                current = stops.size();
            stops.push_back(widget);
        }
        if (stops.empty())
            return nullptr;
        if (current == SIZE_MAX)
            return forward ? stops.front() : stops.back();
        // Wraps at both ends: with three stops, forward from 2 gives 0, and backward from 0 gives
        // (0 + 3 - 1) % 3 = 2. Adding the size first keeps the unsigned value from going below
        // zero.
        size_t next =
            forward ? (current + 1) % stops.size() : (current + stops.size() - 1) % stops.size();
        return stops[next];
    }

    bool FocusIsPushButton() {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_));
        // Compares with the control's own widget only, so the button inside a combo box does not
        // count and Enter there still goes to the dialog.
        for (const Control& control : controls_)
            if (control.widget && control.widget == focus && IsButton(control.kind))
                return true;
        return false;
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
        // Only reports the wish to close; returning TRUE keeps GTK from destroying the window,
        // which this object still uses.
        static_cast<DialogWindow*>(self)->inbox_->Put({Event::Kind::Close});
        return TRUE; // the dialog procedure decides whether it ends
    }

    // Connected to the window, so it sees a key before the focused widget does. TRUE ends the
    // key's handling here; FALSE lets GTK carry on with it.
    static gboolean OnKey(GtkWidget*, GdkEventKey* key, gpointer data) {
        auto* self = static_cast<DialogWindow*>(data);
        bool modified = key->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK);
        switch (key->keyval) {
        case GDK_KEY_Escape:
            self->inbox_->Put({Event::Kind::Escape});
            return TRUE;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            if (self->FocusIsPushButton())
                return FALSE; // the button clicks itself
            self->inbox_->Put({Event::Kind::Enter});
            return TRUE;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
        case GDK_KEY_KP_Tab: {
            if (modified)
                return FALSE;
            // Shift+Tab can arrive as its own key, ISO_Left_Tab, or as a Tab key with the Shift
            // state set; both go backwards.
            bool forward = key->keyval != GDK_KEY_ISO_Left_Tab && !(key->state & GDK_SHIFT_MASK);
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(self->window_));
            if (GtkWidget* next = self->NextTabStop(focus, forward))
                gtk_widget_grab_focus(next);
            return TRUE;
        }
        default:
            return FALSE;
        }
    }

    static void OnChanged(GtkComboBox* combo, gpointer data) {
        auto* control = static_cast<Control*>(data);
        if (control->window->updating_)
            return; // the program's own change, not the person's
        int item = gtk_combo_box_get_active(combo);
        // GTK reports -1 when no item is active, which is no choice to pass on.
        if (item >= 0)
            control->window->inbox_->Put({Event::Kind::Select, control->id, item});
    }

    static void OnClicked(GtkButton*, gpointer data) {
        auto* control = static_cast<Control*>(data);
        control->window->inbox_->Put({Event::Kind::Click, control->id});
    }

    std::shared_ptr<Inbox> inbox_;
    GtkWidget* window_ = nullptr;
    std::deque<Control> controls_; // stable addresses: the signals hold them
    DialogView view_;              // what the widgets show
    bool first_ = true;
    // True only while Refresh runs; OnChanged reads it.
    bool updating_ = false;
    int baseX_ = 1, baseY_ = 1;
};

} // namespace

// Turns & marks into GTK's underscore marks: "&Save_as" becomes "_Save__as", with the real
// underscore doubled so that GTK shows it, and "A && B" becomes "A & B". A lone & at the end has
// nothing to mark and is kept.
std::string Mnemonic(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '_')
            out += "__";
        else if (text[at] == '&' && at + 1 < text.size())
            out += text[++at] == '&' ? "&" : "_" + std::string(1, text[at]);
        else
            out += text[at];
    }
    return out;
}

std::unique_ptr<GtkShown> MakeDialogWindow(const DialogView& view, std::shared_ptr<Inbox> inbox) {
    return std::make_unique<DialogWindow>(view, std::move(inbox));
}

} // namespace platform::user::desktop
