"""The recording side of scripts/restart-soak: checks one WAV file recorded
from "Virtual Device Record" while channelhost injected its counting bytes
(0, 1, ... 255, 0, ...) and the card's own input was silence. Prints JSON.

The count must run on unbroken. Silence (two zero bytes or more; the count
never has two) is the card's own input, heard while no live host served the
ring; after it the count goes on where it stood (the old host's bytes still
in the ring) or starts anew at 0 (a new host). A break anywhere else is a
byte lost or a byte heard again.
"""
import json
import sys

RUN = 1 << 16
COUNT = bytes(range(256)) * (RUN // 256 + 2)


def main(path):
    with open(path, "rb") as f:
        data = f.read()[44:]
    found = dict(bytes=len(data), silent_bytes=0, silences=0, new_hosts=0, breaks=0,
                 first_break=None)
    expected = None
    i, n = 0, len(data)
    while i < n:
        if expected is not None:
            m = min(RUN, n - i)
            if data[i:i + m] == COUNT[expected:expected + m]:
                i += m
                expected = (expected + m) & 0xFF
                continue
            if data[i] == expected:
                i += 1
                expected = (expected + 1) & 0xFF
                continue
        b = data[i]
        if b == 0 and i + 1 < n and data[i + 1] == 0:
            j = i
            while j < n and data[j] == 0:
                j += 1
            found["silent_bytes"] += j - i
            found["silences"] += 1
            if j == n:
                break
            r = data[j]
            if expected is not None and r != expected:
                if r == 1:  # a new host, its first 0 heard as silence
                    found["new_hosts"] += 1
                else:
                    found["breaks"] += 1
                    found["first_break"] = found["first_break"] or [j, r, expected]
            expected = (r + 1) & 0xFF
            i = j + 1
            continue
        if expected is None:  # the recording's first byte
            expected = (b + 1) & 0xFF
        elif b == 0 and i + 1 < n and data[i + 1] == 1:
            found["new_hosts"] += 1
            expected = 1
        else:
            found["breaks"] += 1
            found["first_break"] = found["first_break"] or [i, b, expected]
            expected = (b + 1) & 0xFF
        i += 1
    print(json.dumps(found))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
