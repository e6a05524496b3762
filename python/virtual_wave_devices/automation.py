"""Late-bound automation objects: members by name, events through a Python object.

    from virtual_wave_devices.automation import Dispatch
    memory = Dispatch("Tolvane.MemoryFile")
    memory.Load("/home/me/tone.wav")   # a method
    size = memory.MemorySize           # a property get
    source = Dispatch("Pardalix.VirtualDevSource")
    source.StreamMode = 0              # a property put
    with source.connect(handler):      # handler.OnStreamStart() and so on
        ...

Names follow the object's type information, in any letter case. Values
convert as docs/hosts.md lists; a failed call raises ComError with the
object's error text and status.
"""

import atexit

from . import _com
from .errors import ComError

_ROUND = 0.25  # seconds a pump without a limit waits before Python looks at its signals

METHOD = _com.METHOD
PROPERTYGET = _com.PROPERTYGET
PROPERTYPUT = _com.PROPERTYPUT


def initialize(multithreaded=False):
    """Enters this thread's apartment now (single-threaded unless asked).

    Every thread enters a single-threaded apartment by itself at its first
    call; this is for a thread that wants the multithreaded one.
    """
    _com.initialize(multithreaded)


def pump(seconds=None):
    """Dispatches this thread's window messages, without Python's lock.

    Returns as soon as one of them delivered an event to Python (True), or
    when seconds have passed (False); None waits as long as it takes. A
    thread that owns SingleThreaded objects must pump for their events.
    """
    if seconds is not None:
        return _com.pump(max(0.0, seconds))
    # In rounds, so that Ctrl-C (KeyboardInterrupt) gets through between them.
    while not _com.pump(_ROUND):
        pass
    return True


def read_memory(address, size):
    """A copy, as bytes, of size bytes at an event's data address."""
    return _com.read_memory(address, size)


def write_memory(address, size, data):
    """Copies up to size bytes of data to an event's data address; the count."""
    return _com.write_memory(address, size, data)


class _Member:
    __slots__ = ("name", "dispid", "kinds", "arguments", "optional", "hidden")

    def __init__(self, name, dispid):
        self.name, self.dispid = name, dispid
        self.kinds, self.arguments, self.optional, self.hidden = 0, 0, 0, True


def _members(com_object):
    members = {}
    for name, dispid, kind, arguments, optional, hidden in com_object.members():
        member = members.setdefault(name.lower(), _Member(name, dispid))
        member.kinds |= kind
        member.hidden = member.hidden and hidden
        if kind != PROPERTYPUT:
            member.arguments, member.optional = arguments, optional
    return members


def _wrap(value):
    if isinstance(value, _com.Object):
        return Dispatch(value)
    if isinstance(value, list):
        return [_wrap(item) for item in value]
    return value


class Dispatch:
    """An automation object by ProgID or CLSID ("{...}"), or one a call returned.

    Properties read and write as attributes, methods are called as methods;
    an indexed property get is called like a method. obj.call(name, *args),
    obj.get(name, *args) and obj.put(name, value) reach a member by name
    when its type information does not say what it is.
    """

    def __init__(self, name_or_object):
        if isinstance(name_or_object, _com.Object):
            com_object = name_or_object
        else:
            com_object = _com.Object(name_or_object)
        object.__setattr__(self, "_com_object", com_object)
        object.__setattr__(self, "_members", _members(com_object))

    @property
    def type_name(self):
        """The name of the interface the object's type information describes."""
        return self._com_object.type_name

    def call(self, name, *args):
        return _wrap(self._com_object.invoke(name, METHOD, args))

    def get(self, name, *args):
        return _wrap(self._com_object.invoke(name, PROPERTYGET, args))

    def put(self, name, value):
        self._com_object.invoke(name, PROPERTYPUT, (value,))

    def connect(self, handler):
        """Connects handler to the object's events: a Connection.

        Each event calls handler's method of the same name (OnStreamStart,
        OnStreamData(cbSize, pDataAddr), ...) with the event's arguments;
        events it has no method for are ignored. A method that raises is
        reported through sys.unraisablehook and the object goes on.
        """
        return Connection(self, self._com_object.advise(handler))

    def release(self):
        """Lets go of the object now (a connected one disconnects)."""
        self._com_object.release()

    def __getattr__(self, name):
        if name.startswith("_"):  # Python's own names, and this class's before __init__ ends
            raise AttributeError(name)
        member = self._members.get(name.lower())
        if member is None:
            try:
                self._com_object.dispid(name)
            except ComError:
                owner = self.type_name or "the object"
                raise AttributeError("%s has no member %r" % (owner, name)) from None
            return lambda *args: self.call(name, *args)
        if member.kinds & PROPERTYGET and member.arguments == 0:
            return self.get(member.name)
        if member.kinds & METHOD:
            return lambda *args: self.call(member.name, *args)
        if member.kinds & PROPERTYGET:
            return lambda *args: self.get(member.name, *args)
        raise AttributeError("%s is a property that can only be written" % member.name)

    def __setattr__(self, name, value):
        if name.startswith("_"):
            object.__setattr__(self, name, value)
            return
        member = self._members.get(name.lower())
        if member is not None and not member.kinds & PROPERTYPUT:
            raise AttributeError("%s cannot be written" % member.name)
        self.put(member.name if member else name, value)

    def __dir__(self):
        shown = {member.name for member in self._members.values() if not member.hidden}
        return sorted(set(object.__dir__(self)) | shown)

    def __repr__(self):
        return "<Dispatch %s>" % (self.type_name or "object")


class Connection:
    """A handler connected to an object's events; close() (or the end of a
    with block) disconnects it."""

    def __init__(self, dispatch, cookie):
        self._dispatch, self._cookie = dispatch, cookie

    def close(self):
        if self._cookie is not None and not self._dispatch._com_object.released:
            cookie, self._cookie = self._cookie, None
            self._dispatch._com_object.unadvise(cookie)
        self._cookie = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# At the interpreter's exit events stop reaching Python before it goes away
# under an object's worker.
atexit.register(_com.stop_delivering)

__all__ = ["ComError", "Connection", "Dispatch", "initialize", "pump", "read_memory",
           "write_memory"]
