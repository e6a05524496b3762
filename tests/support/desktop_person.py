#!/usr/bin/python3
"""What a person sees of the desktop, through the accessibility interface.

  desktop_person.py tree TITLE   waits (30 s at most) for a window titled TITLE
                                 and prints its accessible objects, one a line:
                                 depth|role|name|enabled|x y width height
  desktop_person.py gone TITLE   waits (30 s at most) until no window is titled TITLE

Exits 0 when it found what it waited for, 1 when not, 2 when it cannot ask."""
import sys
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError) as error:
    print("no accessibility interface: %s" % error, file=sys.stderr)
    sys.exit(2)

WINDOW_ROLES = ("frame", "dialog", "window")


def windows(title):
    desktop = Atspi.get_desktop(0)
    for a in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(a)
        if application is None:
            continue
        for w in range(application.get_child_count()):
            window = application.get_child_at_index(w)
            if window is not None and window.get_role_name() in WINDOW_ROLES \
                    and window.get_name() == title \
                    and window.get_state_set().contains(Atspi.StateType.SHOWING):
                yield window


def dump(node, depth):
    try:
        box = node.get_extents(Atspi.CoordType.SCREEN)
        extents = "%d %d %d %d" % (box.x, box.y, box.width, box.height)
    except Exception:
        extents = "0 0 0 0"
    enabled = node.get_state_set().contains(Atspi.StateType.SENSITIVE)
    name = (node.get_name() or "").replace("|", "/").replace("\n", " ")
    print("%d|%s|%s|%d|%s" % (depth, node.get_role_name(), name, enabled, extents))
    for c in range(node.get_child_count()):
        child = node.get_child_at_index(c)
        if child is not None:
            dump(child, depth + 1)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("tree", "gone"):
        print(__doc__, file=sys.stderr)
        return 2
    command, title = sys.argv[1], sys.argv[2]
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            found = list(windows(title))
        except Exception:
            found = []  # an application that is going away
        if command == "tree" and found:
            dump(found[0], 0)
            return 0
        if command == "gone" and not found:
            return 0
        time.sleep(0.1)
    return 1


sys.exit(main())
