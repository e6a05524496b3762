"""The capture side of scripts/restart-soak.

  frames.py make WAV SECONDS   a 44.1 kHz 16-bit stereo WAV file whose frame k
                               holds the number k (32 bits, little-endian)
  frames.py check FILE         reads one capturing host's bytes (a FIFO) to
                               their end; prints what it found as JSON
"""
import array
import json
import struct
import sys

RATE = 44100
RING_FRAMES = 131072 // 4  # a stream's first frames can only be lost to one ring
RUN = 1 << 16


def make(path, seconds):
    frames = RATE * seconds
    with open(path, "wb") as f:
        data = 4 * frames
        f.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16))
        f.write(b"data" + struct.pack("<I", data))
        for start in range(0, frames, RUN):
            f.write(array.array("I", range(start, min(start + RUN, frames))).tobytes())


def check(path):
    found = dict(bytes=0, first=None, last=None, streams=0, gaps=0, gap_bytes=0,
                 repeats=0, repeat_bytes=0)
    prev = None
    rest = b""
    with open(path, "rb", buffering=0) as f:
        while chunk := f.read(1 << 20):
            found["bytes"] += len(chunk)
            data = rest + chunk
            whole = len(data) // 4 * 4
            rest = data[whole:]
            frames = array.array("I")
            frames.frombytes(data[:whole])
            i, n = 0, len(frames)
            while i < n:
                if prev is not None:  # the common case: a run that goes on
                    m = min(RUN, n - i)
                    if frames[i:i + m] == array.array("I", range(prev + 1, prev + 1 + m)):
                        prev += m
                        i += m
                        continue
                v = frames[i]
                if prev is None:
                    found["first"] = v
                elif v == prev + 1:
                    pass
                elif v == 0:
                    found["streams"] += 1
                elif v > prev + 1:
                    found["gaps"] += 1
                    found["gap_bytes"] += 4 * (v - prev - 1)
                elif v < RING_FRAMES:  # a new stream whose first frames were lost
                    found["streams"] += 1
                    found["gaps"] += 1
                    found["gap_bytes"] += 4 * v
                else:
                    found["repeats"] += 1
                    found["repeat_bytes"] += 4 * (prev - v + 1)
                prev = v
                i += 1
    found["last"] = prev
    print(json.dumps(found))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "check":
        check(sys.argv[2])
    else:
        sys.exit(__doc__)
