"""The late-bound layer on objects that need no stream: values both ways,
properties and methods by name, errors."""

import threading

import pytest

import machine
from virtual_wave_devices import ComError, Dispatch, initialize, pump
from virtual_wave_devices.automation import read_memory


def test_a_memory_file_loads_a_file_whose_bytes_are_at_its_address():
    path = machine.wave_file(machine.ROOT / "memory.wav", machine.pattern(1000), 8000, 8, 1)
    memory = Dispatch("{F49C2D07-3E6A-4B81-A7D4-09C5B3E2F617}")  # MemoryFile by CLSID
    assert memory.type_name == "IMemoryFile"
    memory.Load(str(path))
    assert memory.memorysize == path.stat().st_size  # names in any letter case
    assert read_memory(memory.MemoryAddress, memory.MemorySize) == path.read_bytes()
    with pytest.raises(ComError) as missing:
        memory.Load(str(machine.ROOT / "no such file.wav"))
    assert missing.value.hresult == 0x80070057
    memory.release()
    with pytest.raises(ValueError):
        memory.MemorySize


def test_values_convert_both_ways():
    dest = Dispatch("Quembrisk.IVirtualDevDest")
    for mode in (0, 1, 7):
        dest.StreamMode = mode
        assert dest.StreamMode == mode
    dest.MicMute = False
    assert dest.MicMute is False
    dest.MicMute = True
    assert dest.MicMute is True
    assert isinstance(dest.WaveFormat, Dispatch)
    assert dest.WaveFormat.SamplesPerSec == 0
    assert dest.ControlInterface.type_name == "IVirtualDevDest"
    assert dest.Connected is False
    assert dest.PhyDevCount == 1  # the list PhyDevGetName reads
    assert dest.PhyDevGetName(0) == machine.CARD  # a str from a BSTR
    with pytest.raises(ComError) as outside:
        dest.WriteStream(b"\x01\x02")  # bytes as a safe array, outside a request
    assert outside.value.hresult == 0x80004005
    with pytest.raises(ComError) as mismatch:
        dest.PhyDevMapSet("not a number")
    assert mismatch.value.hresult == 0x80020005  # DISP_E_TYPEMISMATCH
    with pytest.raises(TypeError):
        dest.PhyDevMapSet(object())
    with pytest.raises(BufferError):
        dest.WriteStream(memoryview(b"abcd")[::2])  # bytes must be contiguous
    with pytest.raises(AttributeError):
        dest.IsStreaming = True  # read-only
    assert "Play" in dir(dest) and "SetDestination" not in dir(dest)
    dest.release()


def on_a_thread_of_its_own(work):
    """What work() returned or raised, run on a new thread."""
    outcome = []

    def run():
        try:
            outcome.append(work())
        except Exception as error:  # handed back to the test's thread
            outcome.append(error)

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    return outcome[0]


def test_every_thread_enters_an_apartment_by_itself_or_the_one_it_asks_for():
    def by_itself():
        memory = Dispatch("Tolvane.MemoryFile")  # no initialize() here
        size = memory.MemorySize
        memory.release()
        return size

    assert on_a_thread_of_its_own(by_itself) == 0

    def multithreaded_then_single():
        initialize(multithreaded=True)
        Dispatch("Tolvane.MemoryFile").release()
        initialize(multithreaded=False)  # the other model: refused

    refused = on_a_thread_of_its_own(multithreaded_then_single)
    assert isinstance(refused, ComError) and refused.hresult == 0x80010106  # RPC_E_CHANGED_MODE


def test_a_pump_with_nothing_to_deliver_returns_when_its_time_is_up():
    assert pump(0.05) is False
    assert pump(0) is False
