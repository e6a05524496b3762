"""Injection between real processes: waverec records from "Virtual Device
Record" while this process supplies it through Python."""

import struct

import pytest

import machine
from virtual_wave_devices import ComError, Dispatch, Injection, pump

RING = 4000  # half a second of 8,000 Hz mono 8-bit: the primed ring
SILENCE = b"\x80"


def record(seconds, device="Virtual Device Record", name="rec.wav"):
    """Starts waverec recording 8,000 Hz mono 8-bit."""
    path = machine.ROOT / name
    return path, machine.start("waverec", "--device", device, "--seconds", str(seconds),
                               "--rate", "8000", "--bits", "8", "--channels", "1", str(path))


def recorded(path, process, size):
    machine.finish(process)
    data = machine.wave_data(path)
    assert len(data) == size
    return data


def speech():
    data = bytes(i % 100 + 1 for i in range(6000))
    return data, machine.wave_file(machine.ROOT / "speech.wav", data, 8000, 8, 1)


def mix8(card, injected):
    """The driver's mix of two 8-bit samples."""
    return bytes(max(0, min(255, int((a + b - 255) / 2) + 127)) for a, b in zip(card, injected))


@pytest.mark.parametrize("mode", ["single", "multi"])
@pytest.mark.parametrize("how", ["play", "play_memory"])
def test_a_played_file_is_what_waverec_records_after_the_primed_ring(mode, how):
    data, path = speech()
    with Injection(mode=mode) as injection:
        if how == "play":
            injection.play(str(path))  # waits for the stream, starts at its start
        else:
            injection.play_memory(path.read_bytes())
        wav, recorder = record(2)
        assert injection.wait_played(timeout=30)
        assert injection.wait_end(timeout=30)  # a single-threaded host pumps to the end
        got = recorded(wav, recorder, 16000)
        assert injection.format == (1, 1, 8000, 8000, 1, 8)
    assert got[:RING] == SILENCE * RING
    assert got[RING : RING + len(data)] == data
    assert got[RING + len(data) :] == SILENCE * (len(got) - RING - len(data))


def test_mixed_the_file_is_added_to_the_cards_own_input():
    data, path = speech()
    wav, recorder = record(2, device=machine.CARD, name="card.wav")
    card = recorded(wav, recorder, 16000)
    with Injection(mix=True, card=machine.CARD) as injection:  # a card by name
        injection.play(str(path))
        wav, recorder = record(2, name="mixed.wav")
        assert injection.wait_played(timeout=30)
        got = recorded(wav, recorder, 16000)
    injected = SILENCE * RING + data + SILENCE * (16000 - RING - len(data))
    assert got == mix8(card, injected)
    assert got != injected and got != card


def counter():
    sent = 0

    def supply(size):
        nonlocal sent
        chunk = bytes((sent + i) & 0xFF for i in range(size))
        sent += size
        return chunk

    return supply


@pytest.mark.parametrize("mode", ["single", "multi"])
def test_a_source_callback_supplies_the_recording_from_its_first_byte(mode):
    with Injection(mode=mode, source=counter()) as injection:
        wav, recorder = record(1)
        assert injection.wait_end(timeout=30)
        got = recorded(wav, recorder, 8000)
    assert got == bytes(i & 0xFF for i in range(8000))


def test_write_stream_from_a_late_bound_handler_fills_each_request():
    dest = Dispatch("Quembrisk.IVirtualDevDest")
    supply = counter()
    written = []

    class Handler:
        ended = False

        def OnStreamDataRequest(self, size, address):
            written.append(dest.WriteStream(supply(size)) == size)  # bytes as a safe array

        def OnStreamEnd(self):
            Handler.ended = True

    with dest.connect(Handler()):
        dest.Connected = True  # SingleThreaded, the default: events come through pump
        wav, recorder = record(1)
        while not Handler.ended:
            pump(30)
        got = recorded(wav, recorder, 8000)
        dest.Connected = False
    dest.release()
    assert written and all(written)
    assert got == bytes(i & 0xFF for i in range(8000))


def test_a_file_that_is_no_pcm_is_refused_with_the_objects_text():
    path = machine.ROOT / "mp3.wav"
    fmt = struct.pack("<HHIIHH", 0x55, 1, 8000, 1000, 1, 0)
    path.write_bytes(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + 4) + b"WAVE" + b"fmt " +
                     struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", 4) + b"\0" * 4)
    with Injection() as injection:
        injection.play(str(path))  # refused when the stream starts
        wav, recorder = record(0.5)
        with pytest.raises(ComError) as refused:
            injection.wait_played(timeout=30)
        assert refused.value.description == "Current version supports PCM .wav only."
        assert refused.value.hresult == 0x80070057
        assert injection.wait_end(timeout=30)
        recorded(wav, recorder, 4000)


def test_a_file_played_into_a_running_stream_is_recorded_whole():
    data, path = speech()
    with Injection() as injection:
        wav, recorder = record(3)
        assert injection.wait_stream(timeout=30)
        injection.play(str(path))  # at once: the stream runs
        assert injection.playing
        assert injection.wait_played(timeout=30)
        assert injection.wait_end(timeout=30)
        got = recorded(wav, recorder, 24000)
    assert data in got


def test_a_play_waiting_for_its_stream_can_be_dropped():
    with Injection() as injection:
        injection.play(str(machine.ROOT / "never played.wav"))
        assert injection.playing
        injection.stop()
        assert not injection.playing
        assert injection.wait_played(timeout=0)
