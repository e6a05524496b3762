// What the desktop backend asks of the window toolkit, and what comes back.
// The toolkit lives in a module of its own (libplatform_desktop.so, built on
// GTK 3) that the platform library loads only when a message box or dialog is
// first shown on the desktop, so programs and tests that never show one never
// load GTK. The toolkit runs the GTK main loop on a thread of its own; every
// call below may come from any thread and returns without waiting for the
// person. What the person does arrives in the element's Inbox, which the
// thread that showed it (the one running the dialog procedure) reads.
#pragma once

#include "user/dialog_session.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::user::desktop {

// Something the person did to a window.
struct Event {
    enum class Kind {
        Select, // chose item `item` of the combo box `control`
        Click,  // clicked the button `control`
        Close,  // the close box
        Escape, // the Esc key
        Enter,  // the Enter key while no push button had the focus
        Answer, // answered a message box with the button `control` (IDOK, ...)
    };
    Kind kind = Kind::Close;
    int control = 0;
    int item = 0;
};

// Events from the toolkit's thread to the element's own thread. The toolkit
// puts, the owner takes; fd() becomes readable while events are waiting.
class Inbox {
public:
    Inbox() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Inbox() {
        if (fd_ >= 0)
            close(fd_);
    }
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    int fd() const { return fd_; }

    void Put(const Event& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        uint64_t one = 1;
        [[maybe_unused]] ssize_t wrote = write(fd_, &one, sizeof one);
    }

    std::optional<Event> Take() {
        std::lock_guard lock(mutex_);
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = read(fd_, &count, sizeof count);
        if (events_.empty())
            return std::nullopt;
        Event event = events_.front();
        events_.pop_front();
        if (!events_.empty()) { // keep the descriptor readable for the rest
            uint64_t one = 1;
            [[maybe_unused]] ssize_t wrote = write(fd_, &one, sizeof one);
        }
        return event;
    }

private:
    const int fd_;
    std::mutex mutex_;
    std::deque<Event> events_;
};

// A message box as the toolkit shows it.
struct MessageBoxView {
    std::string caption;
    std::string text;
    std::string icon; // "error", "question", "warning", "information" or "none"
    struct Button {
        int id;           // IDOK, IDCANCEL, ...
        std::string name; // "OK", "Cancel", ...
    };
    std::vector<Button> buttons; // in the order shown
    int defaultButton = 0;
    int closeAnswer = 0; // what the close box and Esc answer; 0: they do nothing
};

class Toolkit {
public:
    // Connects to the display the first time (later calls give the same
    // answer); false with the reason when there is none.
    virtual bool Start(std::string& why) = 0;

    // Shows a dialog as it stands; returns the window's number for the calls below.
    virtual int ShowDialog(const DialogView& view, std::shared_ptr<Inbox> inbox) = 0;
    // Brings a shown dialog up to date: texts, items, selections, enabled states.
    virtual void UpdateDialog(int window, const DialogView& view) = 0;
    // Shows a message box; the answer arrives as Event::Kind::Answer.
    virtual int ShowMessageBox(const MessageBoxView& box, std::shared_ptr<Inbox> inbox) = 0;
    // Takes a dialog or message box off the screen; its events stop.
    virtual void Remove(int window) = 0;

protected:
    ~Toolkit() = default;
};

// The module's one export.
using ToolkitEntry = Toolkit* (*)();
inline constexpr const char* kToolkitModule = "libplatform_desktop.so";
inline constexpr const char* kToolkitEntry = "PlatformDesktopToolkit";

} // namespace platform::user::desktop
