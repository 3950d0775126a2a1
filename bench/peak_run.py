#!/usr/bin/env python3
"""Runs a command and appends "seconds kilobytes" to a file: the processor
time (user and system) it took and its peak RSS (from /usr/bin/time, which
forks and executes it, so that the peak is the command's own). Processor
time, not elapsed time: on a machine shared with other work it swings less.

usage: peak_run.py OUT ERR TIMEOUT DIR COMMAND [ARG ...]

Standard output goes to /dev/null, standard error to ERR; the command runs
in DIR and is killed after TIMEOUT seconds.
"""

import os
import resource
import subprocess
import sys
import tempfile


def main():
    out, err, limit, cwd, *command = sys.argv[1:]
    with tempfile.NamedTemporaryFile("r") as rss, open(err, "wb") as e:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss.name,
                        "timeout", "-s", "KILL", limit] + command, cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=e, check=False)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime + after.ru_stime -
               before.ru_stime)
        kb = int(rss.read().split()[-1])
    with open(out, "a", encoding="utf-8") as f:
        f.write("%.4f %d\n" % (cpu, kb))


if __name__ == "__main__":
    main()
