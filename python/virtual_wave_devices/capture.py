"""Capture: what programs play into "Virtual Device Playback", for Python.

    with Capture() as capture:
        for chunk in capture:          # bytes, until the stream ends
            out.write(chunk)
        print(capture.format)          # Format(format_tag=1, channels=2, ...)
"""

from .automation import read_memory
from ._hosts import StreamHost

_END = object()


class Capture(StreamHost):
    """A VirtualDevSource, connected while open (a with block opens it).

    mode "multi" (MultiThreaded, the default) delivers the events on the
    object's worker thread; "single" (SingleThreaded) on the thread that
    opened it, while that thread waits in this class (iterating, wait...) or
    pumps (automation.pump). card chooses the real card by index or name.

    Callbacks: on_start(format), on_end(), on_data(chunk) (chunks then do not
    queue for iteration), on_debug(text, code), on_record_end(). What a
    callback raises is kept in errors, the stream goes on, and the first is
    raised again at the end of the with block.
    """

    PROGID = "Pardalix.VirtualDevSource"

    def __init__(self, mode="multi", card=None, on_start=None, on_end=None, on_data=None,
                 on_debug=None, on_record_end=None):
        super().__init__(mode, card, on_start, on_end, on_debug)
        self.on_data, self.on_record_end = on_data, on_record_end
        self.recording = False
        self._chunks = []
        self._taken = 0

    def chunks(self, timeout=None):
        """The chunks of the next stream (or of the running one) as bytes, until it ends.

        timeout is how long to wait for each next chunk; TimeoutError after it."""
        while True:
            if not self.wait(lambda: self._taken < len(self._chunks), timeout):
                raise TimeoutError("no audio within %s s" % timeout)
            with self._changed:
                chunk = self._chunks[self._taken]
                self._taken += 1
                if self._taken > 64:  # keep the list short
                    del self._chunks[: self._taken]
                    self._taken = 0
            if chunk is _END:
                return
            yield chunk

    __iter__ = chunks

    def record(self, path, timeout=None):
        """Records the running stream (waiting up to timeout for one) into path:
        a RIFF WAVE file, or raw samples for a .raw name. ComError when the
        object refuses."""
        if not self.wait_stream(timeout):
            raise TimeoutError("no stream to record within %s s" % timeout)
        self.recording = True
        try:
            self.object.Record(path)
        except BaseException:
            self.recording = False
            raise

    def stop_recording(self, timeout=5.0):
        """Ends the recording and waits until the file is complete; whether it is."""
        if self.recording:
            self.object.Record()
        return self.wait(lambda: not self.recording, timeout)

    def OnStreamData(self, size, address):
        chunk = read_memory(address, size)  # the address is good only now
        if self.on_data is not None:
            self._call(self.on_data, chunk)
            return
        with self._changed:
            self._chunks.append(chunk)
            self._changed.notify_all()

    def _stream_ended(self):
        if self.on_data is None:
            self._chunks.append(_END)

    def OnRecordEnd(self):
        with self._changed:
            self.recording = False
            self._changed.notify_all()
        self._call(self.on_record_end)
