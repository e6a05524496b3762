// The toolkit module: one thread that connects to the display and runs the
// GTK main loop for the rest of the process. Every other thread reaches GTK
// only by handing it work through the main loop (g_idle_add is safe from any
// thread); the windows and the table of them are touched on that thread only.
#include "user/desktop/gtk_window.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <thread>

namespace platform::user::desktop {
namespace {

class GtkToolkit final : public Toolkit {
public:
    // The one toolkit, never destroyed: its thread may outlive every static.
    static GtkToolkit& Instance() {
        static auto* toolkit = new GtkToolkit;
        return *toolkit;
    }

    bool Start(std::string& why) override {
        std::lock_guard lock(mutex_);
        if (!started_) {
            started_ = true;
            std::promise<std::string> opened;
            std::future<std::string> outcome = opened.get_future();
            std::thread gtk(&GtkToolkit::Main, this, std::move(opened));
            gtk_thread_ = gtk.get_id();
            gtk.detach();
            failure_ = outcome.get();
            if (failure_.empty())
                std::atexit([] { Instance().StopAtExit(); });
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
        stopped_.set_value();
    }

    // A process that ends while GTK still runs on its thread would pull
    // libraries and static data from under it; so the loop stops first
    // (handlers registered late run early at exit), its windows destroyed.
    void StopAtExit() {
        if (std::this_thread::get_id() == gtk_thread_)
            return; // exit() called by GTK itself
        std::future<void> stopped = stopped_.get_future();
        OnGtkThread([this] {
            shown_.clear();
            gtk_main_quit();
        });
        stopped.wait_for(std::chrono::seconds(5));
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
    std::thread::id gtk_thread_;
    std::promise<void> stopped_; // set when the main loop has ended
    std::string failure_;
    std::atomic<int> next_{1};
    std::map<int, std::unique_ptr<GtkShown>> shown_; // the GTK thread's
};

} // namespace
} // namespace platform::user::desktop

extern "C" __attribute__((visibility("default"))) platform::user::desktop::Toolkit*
PlatformDesktopToolkit() {
    return &platform::user::desktop::GtkToolkit::Instance();
}
