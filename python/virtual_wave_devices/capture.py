"""Capture: what programs play into "Virtual Device Playback", for Python.

    with Capture() as capture:
        for chunk in capture:          # bytes, until the stream ends
            out.write(chunk)
        print(capture.format)          # Format(format_tag=1, channels=2, ...)
"""

import queue
import threading
import time

from .automation import pump, read_memory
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
        # The chunks for iteration, and _END after each stream's last: a queue
        # of the interpreter's own, whose get waits without Python's lock.
        self._chunks = queue.SimpleQueue()

    def chunks(self, timeout=None):
        """The chunks of the next stream (or of the running one) as bytes, until it ends.

        timeout is how long to wait for each next chunk; TimeoutError after it."""
        while True:
            chunk = self._next_chunk(timeout)
            if chunk is _END:
                return
            yield chunk

    def _next_chunk(self, timeout):
        try:
            if self.mode == "multi" or self._owner != threading.get_ident():
                return self._chunks.get(timeout=timeout)
            # The events come only while this thread pumps.
            deadline = None if timeout is None else time.monotonic() + timeout
            while True:
                try:
                    return self._chunks.get_nowait()
                except queue.Empty:
                    left = None if deadline is None else deadline - time.monotonic()
                    if left is not None and left <= 0:
                        raise
                    pump(left)
        except queue.Empty:
            raise TimeoutError("no audio within %s s" % timeout) from None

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
        else:
            self._chunks.put(chunk)

    def _stream_ended(self):
        if self.on_data is None:
            self._chunks.put(_END)

    def OnRecordEnd(self):
        with self._changed:
            self.recording = False
            self._changed.notify_all()
        self._call(self.on_record_end)
