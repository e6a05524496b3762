"""What the Python hosts' tests share: one fresh platform root for the run, the build's
package and programs, and a machine with one simulated card behind both
virtual devices, registered and chosen as a person would (regserver,
cardtool, regtool).

The platform reads its root once per process, so the tests of one run share
it; each test uses files of its own in it and leaves the machine as it found
it. Run with VIRTUAL_WAVE_DEVICES_BUILD naming the build tree (default:
build/ of the source tree)."""

import atexit
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

SOURCE = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VIRTUAL_WAVE_DEVICES_BUILD", SOURCE / "build")).resolve()
ROOT = pathlib.Path(tempfile.mkdtemp(prefix="platform-test-"))

# Before anything loads the platform library.
os.environ["PLATFORM_ROOT"] = str(ROOT)
sys.path.insert(0, str(BUILD / "python"))


def remove_root(root):
    """A platform root and the folder of its named objects (in the runtime
    folder, or the one on /dev/shm that the root names)."""
    root = pathlib.Path(root)
    folders = []
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime and root.exists():
        identity = root.stat()
        name = "platform-%x-%x" % (identity.st_dev, identity.st_ino)
        folders.append(pathlib.Path(runtime) / name)
    keeper = root / "objects.name"
    if keeper.exists() and keeper.read_text().startswith("/dev/shm/"):
        folders.append(pathlib.Path(keeper.read_text().strip()))
    for folder in folders + [root]:
        shutil.rmtree(folder, True)


atexit.register(remove_root, ROOT)

CARD = "Microphone"
SETTINGS = "HKCU\\Software\\Veldroc\\Morlenk"
TIMEOUT = 60  # only a fault takes a program that long


def program(name):
    return str(BUILD / "bin" / name)


def run(name, *args):
    """Runs one of the project's programs to its end; its standard output."""
    done = subprocess.run([program(name), *args], capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == 0, "%s %s: %s" % (name, " ".join(args), done.stderr)
    return done.stdout


def field(listing, word):
    """The value after word on the last line of cardtool's listing that has it."""
    values = [line.split()[1] for line in listing.splitlines() if line.split()[:1] == [word]]
    assert values, "no %s in %s" % (word, listing)
    return values[-1]


def add_card(name, source):
    """A simulated real-time card that plays into played-NAME.raw and records source."""
    return run("cardtool", "add", "--name", name, "--play", "--record", "--speed", "1",
               "--source", source, "--sink", "file:" + str(ROOT / ("played-%s.raw" % name)))


def choose_card(name, listing):
    for direction, endpoint in (("play", "render"), ("rec", "capture")):
        run("regtool", "set", SETTINGS, "DevNode_" + direction, "sz", field(listing, endpoint))
        run("regtool", "set", SETTINGS, "FriendlyName_" + direction, "sz", name)


def pattern(size, seed=0):
    """Byte i of a test stream: it does not repeat every 256 bytes, so a lost,
    repeated or shifted piece shows."""
    return bytes((i * 13 + (i >> 9) + 7 + seed) & 0xFF for i in range(size))


def wave_file(path, data, rate=44100, bits=16, channels=2):
    import wave

    with wave.open(str(path), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(bits // 8)
        out.setframerate(rate)
        out.writeframes(data)
    return path


def wave_data(path):
    """The samples of a RIFF WAVE file: whatever follows its data chunk's header."""
    content = pathlib.Path(path).read_bytes()
    at = content.find(b"data", 12)
    assert at >= 0, "no data chunk in %s" % path
    return content[at + 8 :]


def start(name, *args):
    return subprocess.Popen([program(name), *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def finish(process):
    out, err = process.communicate(timeout=TIMEOUT)
    assert process.returncode == 0, err
    return out


def set_up():
    """The one card, its choice for both devices, the server registered."""
    with open(ROOT / "platform.conf", "a") as conf:
        conf.write("ui.backend = headless\n")
    choose_card(CARD, add_card(CARD, "sine:440"))
    run("regserver", "Tolvane.dll")
    return ROOT
