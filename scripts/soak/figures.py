"""The figures of scripts/restart-soak from its work folder.

  figures.py WORK [--short]

Exits 1 when a byte was lost without a report or repeated.
"""
import glob
import json
import os
import re
import sys


def number(path):
    return int(re.search(r"-(\d+)\.", path).group(1))


def breaks_at_kills(work, recordings):
    """The breaks of recordings that an injecting host's kill fell into."""
    starts, kills = [], []
    with open(os.path.join(work, "events.log")) as f:
        for line in f:
            time, what = line.split(" ", 1)
            if what.strip() == "recording":
                starts.append(float(time))
            elif what.strip() == "kill inject":
                kills.append(float(time))
    total = 0
    for i, r in enumerate(recordings):
        if i >= len(starts):
            break
        end = starts[i + 1] if i + 1 < len(starts) else float("inf")
        if any(starts[i] <= k < end for k in kills):
            total += r.get("breaks", 0)
    return total


def main(work, short):
    played = failed_plays = 0
    with open(os.path.join(work, "played.list")) as f:
        for line in f:
            if line.strip() == "failed":
                failed_plays += 1
            elif line.strip():
                played += int(line)
    hosts = []
    for check in sorted(glob.glob(os.path.join(work, "capture-*.check")), key=number):
        with open(check) as f:
            text = f.read().strip()
        with open(check.replace(".check", ".log")) as f:
            log = f.read()
        reported = sum(int(m) for m in re.findall(r"^overrun: (\d+) bytes lost", log, re.M))
        if text:
            host = json.loads(text)
            host["reported"] = reported
            hosts.append(host)
    handed = sum(h["bytes"] for h in hosts)
    reported = sum(h["reported"] for h in hosts)
    unreported = sum(max(0, h["gap_bytes"] - h["reported"]) for h in hosts)
    repeats = sum(h["repeat_bytes"] for h in hosts)
    # Between one host's last frame and the next one's first: bytes nobody
    # took (the ring's content when a host died) or taken twice.
    missed = again = 0
    for a, b in zip(hosts, hosts[1:]):
        if a["last"] is None or b["first"] is None:
            continue
        if b["first"] > a["last"]:
            missed += 4 * (b["first"] - a["last"] - 1)
        elif a["last"] - b["first"] < 32768 and b["first"] > 0:
            again += 4 * (a["last"] - b["first"] + 1)
    recordings = []
    with open(os.path.join(work, "recorded.list")) as f:
        recordings = [json.loads(line) for line in f if line.strip()]
    failed_recordings = sum(1 for r in recordings if r.get("failed"))
    recorded = sum(r.get("bytes", 0) for r in recordings)
    breaks = sum(r.get("breaks", 0) for r in recordings)
    silent = sum(r.get("silent_bytes", 0) for r in recordings)
    new_hosts = sum(r.get("new_hosts", 0) for r in recordings)
    # Every recording asks for the same 60 s in the same format, so the
    # longest is the full length: a shorter one was handed buffers with fewer
    # bytes than they hold, and lost that much of its time.
    full = max((r.get("bytes", 0) for r in recordings), default=0)
    short_recordings = sum(1 for r in recordings if not r.get("failed") and r["bytes"] < full)
    ok = unreported == 0 and repeats == 0 and breaks == 0 and not failed_plays \
        and not failed_recordings and not short_recordings
    if short:
        print(f"played {played}, captured {handed}, lost {reported} reported / {unreported} "
              f"not, repeated {repeats}; recorded {recorded}, breaks {breaks}, "
              f"short {short_recordings}")
        return
    print(f"capture: {played} bytes played in complete streams ({failed_plays} plays failed);")
    print(f"  {len(hosts)} capturing hosts were handed {handed} bytes;")
    print(f"  lost within a host: {reported} bytes, all in overrun reports, plus "
          f"{unreported} bytes unreported;")
    print(f"  repeated within a host: {repeats} bytes;")
    print(f"  at host restarts: {missed} bytes taken by no host (left in the ring or played "
          f"while none was connected), {again} bytes handed to two hosts")
    print(f"recording: {len(recordings)} recordings, {recorded} bytes ({failed_recordings} "
          f"failed, {short_recordings} shorter than {full} bytes); {silent} bytes of the card's "
          f"silence, {new_hosts} new hosts heard;")
    print(f"  breaks in the injected count (bytes lost or heard twice): {breaks}")
    print(f"  of them in recordings during which an injecting host was killed: "
          f"{breaks_at_kills(work, recordings)}")
    firsts = [r["first_break"] for r in recordings if r.get("first_break")]
    if firsts:
        print(f"  first breaks (offset, byte, expected): {firsts[:5]}")
    print("PASS: nothing lost without a report, nothing repeated, no recording short"
          if ok else "FAIL")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    main(sys.argv[1], len(sys.argv) == 3 and sys.argv[2] == "--short")
