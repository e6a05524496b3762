// The toolkit module: one thread that connects to the display and runs the
// GTK main loop for the rest of the process. Every other thread reaches GTK
// only by handing it work through the main loop (g_idle_add is safe from any
// thread); the windows and the table of them are touched on that thread only.
#include "user/desktop/gtk_window.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <thread>

namespace platform::user::desktop {
namespace {

class GtkToolkit final : public Toolkit {
public:
    bool Start(std::string& why) override {
        std::lock_guard lock(mutex_);
        if (!started_) {
            started_ = true;
            std::promise<std::string> opened;
            std::future<std::string> outcome = opened.get_future();
            std::thread(&GtkToolkit::Main, this, std::move(opened)).detach();
            failure_ = outcome.get();
        }
        why = failure_;
        return failure_.empty();
    }

    int ShowDialog(const DialogView& view, std::shared_ptr<Inbox> inbox) override {
        int number = next_++;
        OnGtkThread(
            [this, number, view, inbox] { shown_[number] = MakeDialogWindow(view, inbox); });
        return number;
    }

    void UpdateDialog(int window, const DialogView& view) override {
        OnGtkThread([this, window, view] {
            auto found = shown_.find(window);
            if (found != shown_.end())
                found->second->Update(view);
        });
    }

    int ShowMessageBox(const MessageBoxView& box, std::shared_ptr<Inbox> inbox) override {
        int number = next_++;
        OnGtkThread([this, number, box, inbox] { shown_[number] = MakeMessageBox(box, inbox); });
        return number;
    }

    void Remove(int window) override {
        OnGtkThread([this, window] { shown_.erase(window); });
    }

private:
    void Main(std::promise<std::string> opened) {
        gtk_disable_setlocale(); // the program's locale is its own
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = gdk_get_display_arg_name();
            if (!display)
                display = getenv("DISPLAY");
            opened.set_value("the display \"" + std::string(display ? display : "") +
                             "\" cannot be opened");
            return;
        }
        opened.set_value("");
        gtk_main();
    }

    static void OnGtkThread(std::function<void()> work) {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer job) -> gboolean {
                (*static_cast<std::function<void()>*>(job))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer job) { delete static_cast<std::function<void()>*>(job); });
    }

    std::mutex mutex_;
    bool started_ = false;
    std::string failure_;
    std::atomic<int> next_{1};
    std::map<int, std::unique_ptr<GtkShown>> shown_; // the GTK thread's
};

} // namespace
} // namespace platform::user::desktop

extern "C" __attribute__((visibility("default"))) platform::user::desktop::Toolkit*
PlatformDesktopToolkit() {
    // Never destroyed: its thread and windows live until the process ends.
    static auto* toolkit = new platform::user::desktop::GtkToolkit;
    return toolkit;
}
