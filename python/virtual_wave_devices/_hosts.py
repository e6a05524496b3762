"""What Capture and Injection share: the object made and connected, its
events turned into state that a thread can wait for, the stream's format,
the sound cards, and the callbacks of the host's code."""

import atexit
import collections
import threading
import time
import weakref

from .automation import Dispatch, pump

Format = collections.namedtuple(
    "Format", "format_tag channels samples_per_sec avg_bytes_per_sec block_align bits_per_sample"
)
Format.__doc__ = "A stream's wave format, as the object's WaveFormat shows it."

_MODES = {"multi": 0, "single": 1}
_open_hosts = weakref.WeakSet()


class StreamHost:
    """Base of Capture and Injection (see there)."""

    PROGID = None

    def __init__(self, mode="multi", card=None, on_start=None, on_end=None, on_debug=None):
        if mode not in _MODES:
            raise ValueError("mode is 'multi' or 'single', not %r" % (mode,))
        self.mode, self._card = mode, card
        self.on_start, self.on_end, self.on_debug = on_start, on_end, on_debug
        self.errors = []  # what the callbacks raised, in order
        self.format = None  # the last stream's Format
        self.streaming = False
        self.streams = 0  # streams that have started
        self._changed = threading.Condition()
        self._object = self._connection = self._owner = None

    # ---- the object's life ----

    def open(self):
        """Makes the object, connects its events and connects it to the driver."""
        if self._object is not None:
            return self
        self._owner = threading.get_ident()
        self._object = Dispatch(self.PROGID)
        try:
            self._connection = self._object.connect(self)
            self._object.StreamMode = _MODES[self.mode]
            if self._card is not None:
                self.choose_card(self._card)
            self._before_connect(self._object)
            self._object.Connected = True
        except BaseException:
            self.close()
            raise
        _open_hosts.add(self)
        return self

    def close(self):
        """Disconnects and lets go of the object (waiting for its worker)."""
        dispatch = self._object
        if dispatch is None:
            return
        _open_hosts.discard(self)
        try:
            dispatch.Connected = False
        finally:
            # Events of the worker's last moments still find the object.
            if self._connection is not None:
                self._connection.close()
                self._connection = None
            self._object = None
            dispatch.release()

    def __enter__(self):
        return self.open()

    def __exit__(self, exc_type, exc, traceback):
        self.close()
        if exc_type is None and self.errors:
            raise self.errors[0]

    @property
    def object(self):
        """The automation object itself (a Dispatch), for its other members."""
        if self._object is None:
            raise ValueError("the host is not open")
        return self._object

    def _before_connect(self, dispatch):
        pass

    # ---- sound cards ----

    def cards(self):
        """The names of the real sound cards this direction can use, by index."""
        count = self.object.PhyDevCount
        return [self.object.PhyDevGetName(index) for index in range(count)]

    def choose_card(self, card):
        """Puts a real card (index or name) behind the virtual device."""
        names = self.cards()
        if isinstance(card, str):
            if card not in names:
                raise ValueError("no sound card %r (there are %r)" % (card, names))
            card = names.index(card)
        self.object.PhyDevMapSet(card)

    # ---- waiting ----

    def wait(self, condition, timeout=None):
        """Waits until condition() is true (checked as events arrive); whether it is.

        On the object's own thread in single mode this pumps its messages,
        which is how the events get there."""
        deadline = None if timeout is None else time.monotonic() + timeout
        pumping = self.mode == "single" and threading.get_ident() == self._owner
        with self._changed:
            while not condition():
                left = None if deadline is None else deadline - time.monotonic()
                if left is not None and left <= 0:
                    return False
                if pumping:
                    self._changed.release()
                    try:
                        pump(left)
                    finally:
                        self._changed.acquire()
                else:
                    self._changed.wait(left)
            return True

    def wait_stream(self, timeout=None):
        """Waits until a stream runs; whether one does."""
        return self.wait(lambda: self.streaming, timeout)

    def wait_end(self, timeout=None):
        """Waits until no stream runs (one that had started has ended)."""
        return self.wait(lambda: not self.streaming and self.streams > 0, timeout)

    # ---- the events both objects raise ----

    def _call(self, callback, *args):
        """Runs the host's callback; what it raises goes to errors, not to the object."""
        if callback is None:
            return None
        try:
            return callback(*args)
        except Exception as error:  # the worker must go on
            self.errors.append(error)
            return None

    def _read_format(self):
        wave = self.object.WaveFormat
        return Format(wave.FormatTag, wave.Channels, wave.SamplesPerSec, wave.AvgBytesPerSec,
                      wave.BlockAlign, wave.BitsPerSample)

    def OnStreamStart(self):
        stream_format = self._read_format()
        with self._changed:
            self.format, self.streaming = stream_format, True
            self.streams += 1
            self._changed.notify_all()
        self._stream_started()
        self._call(self.on_start, stream_format)

    def _stream_started(self):
        pass

    def OnStreamEnd(self):
        with self._changed:
            self.streaming = False
            self._stream_ended()
            self._changed.notify_all()
        self._call(self.on_end)

    def _stream_ended(self):
        pass

    def OnDebug(self, text, code):
        self._call(self.on_debug, text, code)


@atexit.register
def _close_open_hosts():
    # Before the interpreter goes: the objects' workers must not outlive it.
    for host in list(_open_hosts):
        try:
            host.close()
        except Exception:
            pass
