// A message box as a GTK dialog: caption, icon, text and the buttons in the
// order the box has them, the default one focused. The close box and Esc
// answer what the box says they answer, or do nothing.
#include "user/desktop/gtk_window.h"

namespace platform::user::desktop {
namespace {

// "none", like any other word not listed here, gives null, and the constructor then packs no
// image, so the text has the row to itself.
const char* IconNameOf(const std::string& icon) {
    if (icon == "error")
        return "dialog-error";
    if (icon == "question")
        return "dialog-question";
    if (icon == "warning")
        return "dialog-warning";
    if (icon == "information")
        return "dialog-information";
    return nullptr;
}

// The underscore marks the mnemonic for GTK: "Cancel" becomes "_Cancel" and answers to Alt+C.
std::string LabelOf(const std::string& name) {
    return name == "TryAgain" ? "_Try Again" : "_" + name;
}

class MessageBoxWindow final : public GtkShown {
public:
    MessageBoxWindow(const MessageBoxView& box, std::shared_ptr<Inbox> inbox)
        : inbox_(std::move(inbox)), closeAnswer_(box.closeAnswer) {
        dialog_ = gtk_dialog_new();
        GtkWindow* window = GTK_WINDOW(dialog_);
        gtk_window_set_title(window, box.caption.c_str());
        gtk_window_set_resizable(window, FALSE);
        gtk_window_set_modal(window, TRUE);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        // With a close answer of 0 the window asks for no close button. That is only a request to
        // the window manager, so OnDelete still has to cope with a close that comes anyway.
        gtk_window_set_deletable(window, closeAnswer_ != 0);

        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        gtk_container_set_border_width(GTK_CONTAINER(row), 12);
        if (const char* icon = IconNameOf(box.icon)) {
            GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
            gtk_widget_set_valign(image, GTK_ALIGN_START);
            atk_object_set_name(gtk_widget_get_accessible(image), box.icon.c_str());
            gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
        }
        GtkWidget* text = gtk_label_new(box.text.c_str());
        gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
        // Without a limit, one long line of text would set the width of a window the person cannot
        // resize.
        gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
        gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
        gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog_))), row, TRUE,
                           TRUE, 0);

        GtkWidget* focused = nullptr;
        for (const MessageBoxView::Button& button : box.buttons) {
            // The button's id doubles as GTK's response id, so OnResponse gets it back without a
            // lookup.
            GtkWidget* widget =
                gtk_dialog_add_button(GTK_DIALOG(dialog_), LabelOf(button.name).c_str(), button.id);
            if (button.id == box.defaultButton)
                focused = widget;
        }
        gtk_dialog_set_default_response(GTK_DIALOG(dialog_), box.defaultButton);
        // Both handlers get a bare pointer to this object. It stays valid for them because the
        // destructor destroys dialog_, and the signal connections go with it.
        g_signal_connect(dialog_, "response", G_CALLBACK(OnResponse), this);
        g_signal_connect(dialog_, "delete-event", G_CALLBACK(OnDelete), this);
        gtk_widget_show_all(row);
        if (focused)
            gtk_window_set_focus(window, focused);
        gtk_window_present(window);
    }

    // GTK holds its own reference to a toplevel window, so it must be destroyed explicitly;
    // dropping the pointer would leave it on screen.
    ~MessageBoxWindow() override { gtk_widget_destroy(dialog_); }

private:
    // Both signal handlers end here. A button of 0 means there is nothing to answer: the box stays
    // up and can still be answered later. After the first real answer, answered_ drops the rest,
    // so the inbox gets at most one event per box.
    void Answer(int button) {
        if (answered_ || button == 0)
            return;
        answered_ = true;
        gtk_widget_hide(dialog_); // gone at once; destroyed when the caller is told
        inbox_->Put({Event::Kind::Answer, button});
    }

    // GTK's own response codes are negative: GTK_RESPONSE_DELETE_EVENT (-4) with a closeAnswer_ of
    // 2 answers 2, while a button with id 6 answers 6.
    static void OnResponse(GtkDialog*, int response, gpointer self) {
        auto* box = static_cast<MessageBoxWindow*>(self);
        // Esc arrives as a response of its own; the buttons' ids are positive.
        box->Answer(response > 0 ? response : box->closeAnswer_);
    }

    // Returning TRUE stops GTK's default destroy, which would leave dialog_ dangling for the
    // destructor.
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
        auto* box = static_cast<MessageBoxWindow*>(self);
        box->Answer(box->closeAnswer_);
        return TRUE; // never destroyed behind the caller's back
    }

    std::shared_ptr<Inbox> inbox_;
    GtkWidget* dialog_ = nullptr;
    int closeAnswer_ = 0;
    bool answered_ = false;
};

} // namespace

std::unique_ptr<GtkShown> MakeMessageBox(const MessageBoxView& box, std::shared_ptr<Inbox> inbox) {
    return std::make_unique<MessageBoxWindow>(box, std::move(inbox));
}

} // namespace platform::user::desktop
