#!/usr/bin/env python3
"""Prints the benchmark table from bench/run.sh's results directory.

usage: summarize.py RESULTS_DIR PRESET ...
"""

import glob
import json
import os
import statistics
import sys

NAMES = ["floor", "write", "check"]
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

    print("Wall time: median over all runs (ms); MB/s = document MB / median;")
    print("ratio = marlix / floor. Target: ratio <= 1.15 (2m, 20m, 100m); "
          "50k under 5 ms.")
    print()
    hdr = ("preset", "size MB", "runs", "floor ms", "write ms", "check ms",
           "floor MB/s", "write MB/s", "check MB/s", "write/floor",
           "check/floor")
    fmt = "%-7s %8s %5s %9s %9s %9s %10s %10s %10s %11s %11s"
    print(fmt % hdr)
    for p, r in rows:
        mb = r["size"] / 1e6
        m = r["med"]
        print(fmt % (p, "%.2f" % mb, r["runs"],
                     "%.2f" % (m["floor"] * 1e3), "%.2f" % (m["write"] * 1e3),
                     "%.2f" % (m["check"] * 1e3),
                     "%.1f" % (mb / m["floor"]), "%.1f" % (mb / m["write"]),
                     "%.1f" % (mb / m["check"]),
                     "%.3f" % (m["write"] / m["floor"]),
                     "%.3f" % (m["check"] / m["floor"])))
    print()
    print("Fastest run (ms). Load from the rest of the host only ever adds "
          "time, so on a")
    print("shared machine the fastest runs are the steadiest comparison.")
    print()
    fmt = "%-7s %9s %9s %9s %11s %11s"
    print(fmt % ("preset", "floor ms", "write ms", "check ms", "write/floor",
                 "check/floor"))
    for p, r in rows:
        b = r["best"]
        print(fmt % (p, "%.2f" % (b["floor"] * 1e3), "%.2f" % (b["write"] * 1e3),
                     "%.2f" % (b["check"] * 1e3),
                     "%.3f" % (b["write"] / b["floor"]),
                     "%.3f" % (b["check"] / b["floor"])))
    print()
    print("Peak RSS (MiB), largest of several runs. Limit = 1.5 x document "
          "+ 8 MiB (20m, 100m).")
    print()
    fmt = "%-7s %9s %9s %9s %9s %12s %12s"
    print(fmt % ("preset", "floor", "write", "check", "limit", "write/limit",
                 "check/limit"))
    for p, r in rows:
        limit = 1.5 * r["size"] + 8 * MIB
        s = r["rss"]
        print(fmt % (p, "%.1f" % (s["floor"] / MIB), "%.1f" % (s["write"] / MIB),
                     "%.1f" % (s["check"] / MIB), "%.1f" % (limit / MIB),
                     "%.3f" % (s["write"] / limit),
                     "%.3f" % (s["check"] / limit)))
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
