"""The Python side of bench_python_host_cost: a MultiThreaded capture host that
writes one stream's raw samples to standard output, as `vcapture --mode multi -`
does. Usage: python_capture_host.py READY_FILE. A failure is written to
READY_FILE.error, for the benchmark to show (its standard error goes nowhere)."""

import sys
import traceback

try:
    from virtual_wave_devices import Capture

    with Capture(mode="multi", card=0) as capture:
        open(sys.argv[1], "w").close()  # connected
        out = sys.stdout.buffer
        for chunk in capture:
            out.write(chunk)
except Exception:
    with open(sys.argv[1] + ".error", "w") as error:
        traceback.print_exc(file=error)
    sys.exit(1)
