"""Injection: what programs record from "Virtual Device Record", from Python.

    with Injection() as injection:
        injection.play("speech.wav")   # into the running or the next stream
        injection.wait_played()

    with Injection(source=lambda size: next_bytes(size), mix=True):
        ...
"""

from . import _com
from .automation import write_memory
from ._hosts import StreamHost


class Injection(StreamHost):
    """A VirtualDevDest, connected while open (a with block opens it).

    mix False (the default) replaces the real card's input with what is
    injected; True mixes it in. source(size) -> bytes supplies each request
    of the ring (up to size bytes; fewer leave silence) when no file plays.
    mode and card as for Capture; callbacks on_start(format), on_end(),
    on_debug(text, code), on_play_end(), with their exceptions kept in errors.
    """

    PROGID = "Quembrisk.IVirtualDevDest"

    def __init__(self, mode="multi", card=None, mix=False, source=None, on_start=None,
                 on_end=None, on_debug=None, on_play_end=None):
        super().__init__(mode, card, on_start, on_end, on_debug)
        self._mix, self.source, self.on_play_end = mix, source, on_play_end
        self.playing = False
        self._pending = None  # what to play at the next stream start
        # The images PlayFromMemory was given: the object may read each until
        # an OnPlayEnd after a newer one was asked for, the newest until the end.
        self._images = []
        self._play_error = None

    def _before_connect(self, dispatch):
        dispatch.MicMute = not self._mix

    @property
    def mix(self):
        return self._mix

    @mix.setter
    def mix(self, value):
        self._mix = bool(value)
        if self._object is not None:
            self._object.MicMute = not self._mix

    def play(self, path):
        """Plays a PCM WAV file into the running stream, or into the next one
        from its start. ComError when the object refuses it. A play asked for
        while another runs replaces it; playing is then false from the first
        OnPlayEnd on."""
        self._start(("file", path))

    def play_memory(self, data):
        """Plays the image of a whole PCM WAV file (bytes) the same way."""
        self._start(("memory", _com.Memory(data)))

    def stop(self):
        """Stops the file or image playing, or the one waiting for a stream."""
        with self._changed:
            if self._pending is not None:
                self._pending, self.playing = None, False
                self._changed.notify_all()
                return
        if self.playing:
            self.object.Play()

    def wait_played(self, timeout=None):
        """Waits until the file or image has played to its end; whether it has.
        Raises the object's refusal of a play that waited for its stream."""
        done = self.wait(lambda: not self.playing, timeout)
        error, self._play_error = self._play_error, None
        if error is not None:
            raise error
        return done

    def _start(self, what):
        with self._changed:
            self.playing, self._play_error = True, None
            if not self.streaming:
                self._pending = what
                return
        self._begin(what)

    def _begin(self, what):
        kind, item = what
        try:
            if kind == "file":
                self.object.Play(item)
            else:
                self._images.append(item)
                self.object.PlayFromMemory(item.address, item.size)
        except BaseException:
            with self._changed:
                self.playing = False
                self._changed.notify_all()
            raise

    def _stream_started(self):
        with self._changed:
            what, self._pending = self._pending, None
        if what is not None:
            try:
                self._begin(what)
            except Exception as error:
                self._play_error = error

    def OnStreamDataRequest(self, size, address):
        if self.source is not None:
            data = self._call(self.source, size)
            if data:
                write_memory(address, size, data)

    def OnPlayEnd(self):
        with self._changed:
            self.playing = False
            del self._images[:-1]
            self._changed.notify_all()
        self._call(self.on_play_end)
