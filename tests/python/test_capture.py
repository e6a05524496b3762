"""Capture between real processes: waveplay plays into "Virtual Device
Playback" while this process hosts the capture object through Python."""

import sys
import threading
import time

import pytest

import machine
from virtual_wave_devices import Capture, ComError, Dispatch, Format, pump
from virtual_wave_devices.automation import read_memory

STEREO = Format(1, 2, 44100, 176400, 4, 16)


def play(name, data):
    path = machine.wave_file(machine.ROOT / name, data)
    return machine.start("waveplay", "--device", "Virtual Device Playback", str(path))


@pytest.mark.parametrize("mode", ["single", "multi"])
def test_every_played_byte_arrives_once_and_in_order(mode):
    data = machine.pattern(176400 + 4 * 333)  # longer than the ring
    texts = []
    with Capture(mode=mode, on_debug=lambda text, code: texts.append((text, code))) as capture:
        assert texts == [("Connected to Morlenk/Out Driver.", 0)]  # raised by the connect itself
        assert capture.cards() == [machine.CARD]
        player = play("tone-%s.wav" % mode, data)
        captured = b"".join(capture.chunks(timeout=30))
        machine.finish(player)
        assert capture.format == STEREO
        assert not capture.streaming
    assert len(captured) == len(data)
    assert captured == data


@pytest.mark.parametrize("mode", ["single", "multi"])
def test_a_recording_started_at_the_stream_start_holds_the_whole_stream(mode):
    data = machine.pattern(88200, seed=3)
    path = machine.ROOT / ("recorded-%s.wav" % mode)
    ended = []
    with Capture(mode=mode, on_data=lambda chunk: None,
                 on_record_end=lambda: ended.append(True)) as capture:
        capture.on_start = lambda stream_format: capture.record(str(path))
        player = play("recorded-tone.wav", data)
        assert capture.wait_end(timeout=30)
        machine.finish(player)
        assert capture.stop_recording()
    assert ended == [True]
    assert machine.wave_data(path) == data


def test_a_callback_that_raises_leaves_the_stream_going_and_is_raised_at_the_end():
    data = machine.pattern(44100, seed=5)
    chunks = []

    def take(chunk):
        chunks.append(chunk)
        if len(chunks) == 1:
            raise ValueError("the host's own fault")

    with pytest.raises(ValueError, match="the host's own fault"):
        with Capture(on_data=take) as capture:
            player = play("raising.wav", data)
            assert capture.wait_end(timeout=30)
            machine.finish(player)
            assert len(capture.errors) == 1
    assert b"".join(chunks) == data  # every chunk still came, the first included


def test_a_disconnect_waits_for_a_running_handler_without_holding_pythons_lock():
    in_handler = threading.Event()
    finished = []

    def slow(chunk):
        if not in_handler.is_set():
            in_handler.set()
            time.sleep(0.3)
            finished.append(True)

    with Capture(mode="multi", on_data=slow) as capture:
        player = play("slow.wav", machine.pattern(88200))
        assert in_handler.wait(30)
        began = time.monotonic()
        capture.object.Connected = False  # the worker is in slow(), which needs the lock
        # Holding the lock, the disconnect would give the worker up after its
        # five seconds' wait; let go, it returns once slow() has.
        assert time.monotonic() - began < 4.5
        assert finished == [True]
        machine.finish(player)


def test_a_raising_event_handler_goes_to_the_unraisable_hook_and_the_worker_goes_on(monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)

    class Handler:
        def __init__(self):
            self.data, self.ended = [], False

        def OnStreamData(self, size, address):
            self.data.append(read_memory(address, size))
            raise RuntimeError("raised in OnStreamData")

        def OnStreamEnd(self):
            self.ended = True

    source = Dispatch("Pardalix.VirtualDevSource")
    handler = Handler()
    with source.connect(handler):
        source.StreamMode = 1  # SingleThreaded: the events come through pump
        source.Connected = True
        data = machine.pattern(22050, seed=7)
        player = play("unraisable.wav", data)
        while not handler.ended:
            pump(30)
        machine.finish(player)
        source.Connected = False
    source.release()
    assert b"".join(handler.data) == data
    assert len(reported) == len(handler.data)
    assert isinstance(reported[0].exc_value, RuntimeError)


def test_read_stream_gives_the_chunk_as_bytes():
    source = Dispatch("Pardalix.VirtualDevSource")
    same = []

    class Handler:
        ended = False

        def OnStreamData(self, size, address):
            same.append(source.ReadStream == read_memory(address, size))

        def OnStreamEnd(self):
            Handler.ended = True

    with source.connect(Handler()):
        source.StreamMode = 0
        source.Connected = True
        player = play("read-stream.wav", machine.pattern(8820))
        machine.finish(player)
        with pytest.raises(ComError) as outside:
            source.ReadStream  # outside OnStreamData
        source.Connected = False
    source.release()
    assert same and all(same)
    assert outside.value.hresult == 0x80004005


def test_failed_calls_raise_with_the_objects_text():
    with Capture() as capture:
        with pytest.raises(ComError) as refused:
            capture.object.Record(str(machine.ROOT / "no-stream.wav"))
        assert refused.value.description == "Not in streaming mode."
        assert refused.value.source == "VirtualDevSource"
        assert refused.value.hresult == 0x80004005
        assert "Not in streaming mode." in str(refused.value)
        with pytest.raises(ComError) as bad_index:
            capture.object.PhyDevGetName(7)
        assert bad_index.value.hresult == 0x80070057  # E_INVALIDARG
        with pytest.raises(AttributeError):
            capture.object.NoSuchMember
        with pytest.raises(TimeoutError):
            capture.record(str(machine.ROOT / "never.wav"), timeout=0.2)
    with pytest.raises(ComError) as unknown:
        Dispatch("No.Such.Class")
    assert unknown.value.hresult == 0x800401F3  # CO_E_CLASSSTRING
