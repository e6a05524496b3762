"""The package as cmake --install puts it under a prefix: Debian's python3
finds it in the prefix ~/.local by itself, and it finds the installed
platform library and modules, not the build's."""

import os
import subprocess
import sys
import tempfile

import machine

SCRIPT = """
import virtual_wave_devices
memory = virtual_wave_devices.Dispatch("Tolvane.MemoryFile")
print(virtual_wave_devices.__file__)
print(memory.type_name)
print(open("/proc/self/maps").read())
"""


def test_an_installed_package_is_found_and_finds_the_installed_modules(tmp_path):
    home = tmp_path / "home"
    prefix = home / ".local"
    done = subprocess.run(["cmake", "--install", str(machine.BUILD), "--prefix", str(prefix)],
                          capture_output=True, text=True, timeout=machine.TIMEOUT)
    assert done.returncode == 0, done.stderr
    root = tempfile.mkdtemp(prefix="platform-test-")
    try:
        environment = dict(os.environ, HOME=str(home), PLATFORM_ROOT=root)
        environment.pop("PYTHONPATH", None)
        registered = subprocess.run([str(prefix / "bin" / "regserver"), "Tolvane.dll"],
                                    env=environment, capture_output=True, text=True,
                                    timeout=machine.TIMEOUT)
        assert registered.returncode == 0, registered.stderr
        run = subprocess.run([sys.executable, "-c", SCRIPT], env=environment, cwd=str(tmp_path),
                             capture_output=True, text=True, timeout=machine.TIMEOUT)
        assert run.returncode == 0, run.stderr
        package, type_name, maps = run.stdout.split("\n", 2)
        assert package.startswith(str(prefix / "lib"))  # the user site, no PYTHONPATH
        assert type_name == "IMemoryFile"
        system = prefix / "lib" / "virtual-wave-devices" / "system"
        assert str(system / "libplatform.so") in maps
        assert str(system / "Tolvane.dll") in maps
        assert str(machine.BUILD / "system") not in maps
    finally:
        machine.remove_root(root)
