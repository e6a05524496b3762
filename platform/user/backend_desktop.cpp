// The desktop backend, for a person at a graphical desktop: message boxes
// and dialogs become real windows. The windows belong to the toolkit module,
// loaded on first use, whose thread runs the GTK main loop; the dialog
// procedure still runs here, on the thread that called DialogBoxParamA:
// what the person does arrives in an Inbox and is applied by this thread
// exactly as the scripted backend applies a script, and what the procedure
// changes is sent back as a fresh view of the dialog.
#include "user/backend.h"
#include "user/desktop_toolkit.h"
#include "user/messages.h"

#include <platform/root.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace platform::user {
namespace {

using desktop::Event;
using desktop::Inbox;
using desktop::Toolkit;

// The toolkit, loaded and connected once per process; the outcome is kept.
Toolkit* LoadToolkit(std::string& why) {
    static std::once_flag once;
    static Toolkit* toolkit = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        const char* display = getenv("DISPLAY");
        const char* wayland = getenv("WAYLAND_DISPLAY");
        if (!(display && *display) && !(wayland && *wayland)) {
            failure = "there is no display (DISPLAY is not set)";
            return;
        }
        std::string path = SystemDirectory() + "/" + desktop::kToolkitModule;
        // Never unloaded: its thread runs until the process ends.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        auto entry =
            module ? reinterpret_cast<desktop::ToolkitEntry>(dlsym(module, desktop::kToolkitEntry))
                   : nullptr;
        if (!entry) {
            const char* error = dlerror();
            failure =
                "the desktop module cannot be loaded: " + std::string(error ? error : path.c_str());
            return;
        }
        Toolkit* loaded = entry();
        if (loaded->Start(failure))
            toolkit = loaded;
    });
    why = failure;
    return toolkit;
}

// A person's action in the terms of the dialog session.
DialogAction ActionOf(const Event& event) {
    using Verb = DialogAction::Verb;
    switch (event.kind) {
    case Event::Kind::Select:
        return {Verb::Select, event.control, event.item};
    case Event::Kind::Click:
        return {Verb::Click, event.control};
    case Event::Kind::Escape:
        return {Verb::Escape};
    case Event::Kind::Enter:
        return {Verb::Enter};
    case Event::Kind::Close:
    case Event::Kind::Answer:
        break;
    }
    return {Verb::Close};
}

desktop::MessageBoxView ViewOf(const MessageBoxRequest& request) {
    desktop::MessageBoxView box;
    box.caption = request.caption;
    box.text = request.text;
    box.icon = IconName(request.type);
    for (int button : request.buttons)
        box.buttons.push_back({button, ButtonName(button)});
    box.defaultButton = request.defaultButton;
    // The close box and Esc mean Cancel; a lone OK takes them as OK.
    bool cancel = std::find(request.buttons.begin(), request.buttons.end(), IDCANCEL) !=
                  request.buttons.end();
    box.closeAnswer = cancel                                                      ? IDCANCEL
                      : request.buttons.size() == 1 && request.buttons[0] == IDOK ? IDOK
                                                                                  : 0;
    return box;
}

class Desktop final : public Backend {
public:
    explicit Desktop(Toolkit& toolkit) : toolkit_(toolkit) {}

    int ShowMessageBox(const MessageBoxRequest& request) override {
        auto inbox = std::make_shared<Inbox>();
        int window = toolkit_.ShowMessageBox(ViewOf(request), inbox);
        int answer = request.defaultButton;
        for (;;) {
            // Sends from other threads are handled while the person thinks.
            if (PumpPending([] { return false; }) == Pumped::Quit)
                break; // a quit ends the box with its default button, as at a terminal
            if (std::optional<Event> event = inbox->Take()) {
                if (event->kind == Event::Kind::Answer) {
                    answer = event->control;
                    break;
                }
                continue;
            }
            WaitForActivity(inbox->fd());
        }
        toolkit_.Remove(window);
        return answer;
    }

    void RunDialog(DialogSession& session) override {
        auto inbox = std::make_shared<Inbox>();
        session.Pump(); // what the procedure posted to itself comes before the first look
        DialogView shown = session.View();
        int window = toolkit_.ShowDialog(shown, inbox);
        while (session.Pump()) {
            DialogView now = session.View();
            if (!(now == shown)) {
                toolkit_.UpdateDialog(window, now);
                shown = std::move(now);
            }
            if (std::optional<Event> event = inbox->Take()) {
                DialogAction action = ActionOf(*event);
                if (session.Check(action) == Refusal::None)
                    session.Apply(action);
                else // the window showed something out of date: show it as it is
                    toolkit_.UpdateDialog(window, shown);
                continue;
            }
            WaitForActivity(inbox->fd());
        }
        toolkit_.Remove(window); // ended: by its procedure, from another thread, or by a quit
    }

private:
    Toolkit& toolkit_;
};

} // namespace

Backend* DesktopBackend(std::string& why) {
    Toolkit* toolkit = LoadToolkit(why);
    if (!toolkit)
        return nullptr;
    static Desktop backend(*toolkit);
    return &backend;
}

} // namespace platform::user
