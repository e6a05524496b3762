// The toolkit module: one thread that connects to the display and runs the
// GTK main loop whenever a window is shown, for the rest of the process.
// Every other thread reaches GTK only by queueing work for that thread and
// waking it; GTK, GLib, the windows and the table of them are touched on
// that thread only.
#include "user/desktop/gtk_window.h"

#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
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
            gtkThread_ = gtk.get_id();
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

    // Returns once the window is gone and, when it was the last, GTK has gone
    // back to sleep: a program may end as soon as its dialog has returned.
    void Remove(int window) override {
        auto gone = std::make_shared<bool>(false);
        OnGtkThread([this, window, gone] {
            shown_.erase(window);
            std::lock_guard lock(jobsMutex_);
            *gone = true;
            windows_ = shown_.size();
            idleChanged_.notify_all();
        });
        std::unique_lock lock(jobsMutex_);
        idleChanged_.wait_for(lock, std::chrono::seconds(5),
                              [&] { return *gone && (windows_ > 0 || idle_); });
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
        // Other threads wake the loop through a descriptor, never through
        // GLib, so that all of GLib stays on this thread.
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        g_unix_fd_add(
            wake_, G_IO_IN,
            [](int fd, GIOCondition, gpointer self) -> gboolean {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t got = read(fd, &count, sizeof count);
                static_cast<GtkToolkit*>(self)->RunJobs();
                return G_SOURCE_CONTINUE;
            },
            this);
        opened.set_value("");
        for (;;) {
            {
                std::unique_lock lock(jobsMutex_);
                idle_ = true;
                idleChanged_.notify_all();
                idleChanged_.wait(lock, [this] { return !jobs_.empty(); });
                idle_ = false;
            }
            // The main loop runs only while something is shown, and until
            // what the windows left behind is done (which may show another).
            do {
                RunJobs();
                while (!shown_.empty())
                    g_main_context_iteration(nullptr, TRUE);
                while (g_main_context_pending(nullptr))
                    g_main_context_iteration(nullptr, FALSE);
            } while (!shown_.empty());
            gdk_display_flush(gdk_display_get_default());
        }
    }

    // GTK must not be busy while the process ends: the libraries under it
    // free their static data at exit, some before this handler runs. Between
    // windows the thread sleeps outside GTK (Remove waits for that); a window
    // still up at exit is destroyed first.
    void StopAtExit() {
        if (std::this_thread::get_id() == gtkThread_)
            return; // exit() called by GTK itself
        OnGtkThread([this] { shown_.clear(); });
        std::unique_lock lock(jobsMutex_);
        idleChanged_.wait_for(lock, std::chrono::seconds(5),
                              [this] { return idle_ && jobs_.empty(); });
    }

    // Work for the GTK thread goes through a queue of our own, under our own
    // lock (which the thread sanitizer can follow, unlike GLib's), and wakes
    // the thread whether it sleeps between windows or in the main loop.
    void OnGtkThread(std::function<void()> work) {
        {
            std::lock_guard lock(jobsMutex_);
            jobs_.push_back(std::move(work));
            idleChanged_.notify_all();
        }
        uint64_t one = 1;
        [[maybe_unused]] ssize_t wrote = write(wake_, &one, sizeof one);
    }

    void RunJobs() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(jobsMutex_);
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    bool started_ = false;
    std::thread::id gtkThread_;
    int wake_ = -1; // an eventfd that the main loop watches
    std::string failure_;
    std::atomic<int> next_{1};
    std::map<int, std::unique_ptr<GtkShown>> shown_; // the GTK thread's
    std::mutex jobsMutex_;
    std::condition_variable idleChanged_;    // jobs_ filled, or idle_ changed
    std::deque<std::function<void()>> jobs_; // for the GTK thread, in order
    bool idle_ = false;                      // asleep between windows
    size_t windows_ = 0;                     // shown_.size() after the last removal
};

} // namespace
} // namespace platform::user::desktop

extern "C" __attribute__((visibility("default"))) platform::user::desktop::Toolkit*
PlatformDesktopToolkit() {
    return &platform::user::desktop::GtkToolkit::Instance();
}
