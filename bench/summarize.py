#!/usr/bin/env python3
"""Prints the benchmark table from bench/run.sh's results directory.

usage: summarize.py RESULTS_DIR PRESET ...
"""

import glob
import json
import os
import statistics
import sys

NAMES = ["floor", "stream", "events", "keys", "write", "check"]
MIB = 1024 * 1024


def load(results, preset):
    d = os.path.join(results, preset)
    times = {n: [] for n in NAMES}
    for path in sorted(glob.glob(os.path.join(d, "round*.json"))):
        with open(path, encoding="utf-8") as f:
            for r in json.load(f)["results"]:
                times[r["command"]] += r["times"]
    rss = {}
    for n in NAMES:
        with open(os.path.join(d, n + ".rss"), encoding="utf-8") as f:
            rss[n] = max(int(x) for x in f.read().split()) * 1024
    with open(os.path.join(d, "size"), encoding="utf-8") as f:
        size = int(f.read())
    med = {n: statistics.median(times[n]) for n in NAMES}
    best = {n: min(times[n]) for n in NAMES}
    return {"size": size, "med": med, "best": best, "runs": len(times["floor"]),
            "rss": rss}


def main():
    results, presets = sys.argv[1], sys.argv[2:]
    rows = [(p, load(results, p)) for p in presets]

    print("Wall time: median over all runs (ms); MB/s = document MB / median.")
    print("floor: libyaml alone, file read whole; stream: libyaml alone, fed in "
          "64 KiB reads.")
    print("Ratios = marlix / stream floor. Target: the slower of write and "
          "check <= 1.10")
    print("(2m, 20m, 100m); 50k under 5 ms.")
    print()
    hdr = ("preset", "size MB", "runs", "floor ms", "stream ms", "write ms",
           "check ms", "write MB/s", "write/strm", "check/strm", "worst/floor")
    fmt = "%-7s %8s %5s %9s %9s %9s %9s %10s %10s %10s %11s"
    print(fmt % hdr)
    for p, r in rows:
        mb = r["size"] / 1e6
        m = r["med"]
        worst = max(m["write"], m["check"])
        print(fmt % (p, "%.2f" % mb, r["runs"],
                     "%.2f" % (m["floor"] * 1e3), "%.2f" % (m["stream"] * 1e3),
                     "%.2f" % (m["write"] * 1e3), "%.2f" % (m["check"] * 1e3),
                     "%.1f" % (mb / m["write"]),
                     "%.3f" % (m["write"] / m["stream"]),
                     "%.3f" % (m["check"] / m["stream"]),
                     "%.3f" % (worst / m["floor"])))
    print()
    print("The first of marlix's own work on its own: the events as its "
          "EventSource hands")
    print("them over, then also every mapping key through its duplicate-key "
          "check (medians,")
    print("ratios to the stream floor).")
    print()
    fmt = "%-7s %9s %9s %11s %11s %11s"
    print(fmt % ("preset", "events ms", "keys ms", "events/strm", "keys/strm",
                 "worst/strm"))
    for p, r in rows:
        m = r["med"]
        print(fmt % (p, "%.2f" % (m["events"] * 1e3), "%.2f" % (m["keys"] * 1e3),
                     "%.3f" % (m["events"] / m["stream"]),
                     "%.3f" % (m["keys"] / m["stream"]),
                     "%.3f" % (max(m["write"], m["check"]) / m["stream"])))
    print()
    print("Fastest run (ms). Load from the rest of the host only ever adds "
          "time, so on a")
    print("shared machine the fastest runs are the steadiest comparison.")
    print()
    fmt = "%-7s %9s %9s %9s %9s %10s %10s"
    print(fmt % ("preset", "floor ms", "stream ms", "write ms", "check ms",
                 "write/strm", "check/strm"))
    for p, r in rows:
        b = r["best"]
        print(fmt % (p, "%.2f" % (b["floor"] * 1e3), "%.2f" % (b["stream"] * 1e3),
                     "%.2f" % (b["write"] * 1e3), "%.2f" % (b["check"] * 1e3),
                     "%.3f" % (b["write"] / b["stream"]),
                     "%.3f" % (b["check"] / b["stream"])))
    print()
    print("Peak RSS (MiB), largest of several runs. Target: at most 16 MiB "
          "for 20m and 95m1k.")
    print()
    fmt = "%-7s %9s %9s %9s %9s"
    print(fmt % ("preset", "floor", "stream", "write", "check"))
    for p, r in rows:
        s = r["rss"]
        print(fmt % (p, "%.1f" % (s["floor"] / MIB), "%.1f" % (s["stream"] / MIB),
                     "%.1f" % (s["write"] / MIB), "%.1f" % (s["check"] / MIB)))
    if len(rows) > 1:
        print()
        print("Growth from one preset to the next (ratio of the larger to the "
              "smaller). Linear: time and RSS ratios at most the size ratio.")
        print()
        fmt = "%-12s %6s %7s %7s %7s %9s %9s"
        print(fmt % ("presets", "size", "floor", "write", "check", "RSS write",
                     "RSS check"))
        for (pa, a), (pb, b) in zip(rows, rows[1:]):
            ma, mb_ = a["med"], b["med"]
            print(fmt % ("%s->%s" % (pa, pb),
                         "%.2f" % (b["size"] / a["size"]),
                         "%.2f" % (mb_["floor"] / ma["floor"]),
                         "%.2f" % (mb_["write"] / ma["write"]),
                         "%.2f" % (mb_["check"] / ma["check"]),
                         "%.2f" % (b["rss"]["write"] / a["rss"]["write"]),
                         "%.2f" % (b["rss"]["check"] / a["rss"]["check"])))


if __name__ == "__main__":
    main()
