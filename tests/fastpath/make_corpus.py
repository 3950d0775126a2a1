#!/usr/bin/env python3
"""Writes the real-shaped documents whose mutants the event differential runs on.

The benchmark generator's small presets and documents of a few sizes from it,
of both its shapes (its own, and that of real published API descriptions),
into OUT/ (skipped when OUT/stamp says the generator and this script are
unchanged).

usage: make_corpus.py OUT
"""

import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import gen_workload  # noqa: E402

# (bytes, codes, seed): mostly small enough that an excerpt is a whole
# section; the largest is more than the fast source reads at once.
SIZES = [(1500, 3, 1), (4000, 20, 2), (9000, 1, 3), (20000, 200, 4),
         (30000, 20, 5), (60000, 300, 6), (150000, 500, 7)]


def digest():
    h = hashlib.sha256()
    for p in (os.path.abspath(__file__), os.path.abspath(gen_workload.__file__)):
        with open(p, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    stamp = os.path.join(out, "stamp")
    want = digest() + "\n"
    try:
        with open(stamp) as f:
            if f.read() == want:
                return
    except FileNotFoundError:
        pass
    for name, (size, codes) in sorted(gen_workload.PRESETS.items()):
        if size <= 100_000:
            gen_workload.write_document(os.path.join(out, "preset-%s.yaml" % name),
                                        size, codes, 19)
    for size, codes, seed in SIZES:
        gen_workload.write_document(os.path.join(out, "doc-%d.yaml" % size),
                                    size, codes, seed)
        # The same sizes shaped like real published API descriptions.
        gen_workload.write_real_document(os.path.join(out, "real-%d.yaml" % size),
                                         size, codes, seed)
    with open(stamp, "w") as f:
        f.write(want)


if __name__ == "__main__":
    main()
