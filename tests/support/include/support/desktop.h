// A desktop of its own for one test: an X server (Xvfb, on a display number
// it picks itself) and a session bus, so that the accessibility interface
// works, plus what a test needs to act as a person at it: keys and clicks
// (xdotool), a look at what a window holds (the accessibility interface,
// through desktop_person.py) and screenshots (ImageMagick). Programs the test
// starts afterwards show their windows there: DISPLAY and
// DBUS_SESSION_BUS_ADDRESS are set for the rest of the process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// One object of a window as the accessibility interface reports it.
struct Accessible {
    int depth = 0;    // 0 for the window itself
    std::string role; // "frame", "combo box", "menu item", "push button", ...
    std::string name;
    bool enabled = false;
    int x = 0, y = 0, width = 0, height = 0; // on the screen
};

class Desktop {
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Why there is no desktop here ("" when there is); tests skip with it.
    const std::string& unavailable() const { return unavailable_; }

    // The window titled `title` and what it holds, in tree order; empty when
    // no such window showed within 30 s.
    std::vector<Accessible> WaitForWindow(const std::string& title);
    // Whether the window titled `title` went away within 30 s.
    bool WaitUntilGone(const std::string& title);

    // Key presses (xdotool names: "Tab", "Down", "Return", "Escape") into the
    // window titled `title`.
    void Press(const std::string& title, const std::vector<std::string>& keys);
    // The left mouse button at the middle of something shown.
    void Click(const Accessible& thing);
    // What a window manager sends when the close box is clicked.
    bool PressCloseBox(const std::string& title);
    // Saves the window titled `title` as an image (PNG by the path's ending).
    bool Screenshot(const std::string& title, const std::string& path);

private:
    std::string WindowId(const std::string& title);

    std::string unavailable_;
    pid_t server_ = -1;
    pid_t bus_ = -1;
};

// The first object of that role and name; null for none.
const Accessible* FindAccessible(const std::vector<Accessible>& objects, const std::string& role,
                                 const std::string& name);

} // namespace test_support
