// A window the toolkit shows: a dialog built from its view, or a message box.
// Made, changed and destroyed on the GTK thread only.
#pragma once

#include "user/desktop_toolkit.h"

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace platform::user::desktop {

class GtkShown {
public:
    virtual ~GtkShown() = default;
    virtual void Update(const DialogView&) {}
};

std::unique_ptr<GtkShown> MakeDialogWindow(const DialogView& view, std::shared_ptr<Inbox> inbox);
std::unique_ptr<GtkShown> MakeMessageBox(const MessageBoxView& box, std::shared_ptr<Inbox> inbox);

// A control's text with its & shortcut mark as GTK writes it (_).
std::string Mnemonic(const std::string& text);

} // namespace platform::user::desktop
