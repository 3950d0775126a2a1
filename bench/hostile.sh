#!/usr/bin/env bash
# Times marlix with the fast path against marlix without it on documents of
# one long construct (bench/gen_hostile.py), in paired runs.
#
#   bash bench/hostile.sh [-n PAIRS] [-i] [-b ON_BIN -B OFF_BIN] [NAME ...]
#                         (NAME: shape-size or shape, see gen_hostile.py)
#
# Unless given the two binaries, builds marlix in Release twice in
# build-hostile/: with the fast path (on/) and without it (off/,
# -DMARLIX_FAST_PATH=OFF). For each workload, PAIRS times (default 3) runs
# `marlix -check` with one build and then the other (the order alternating)
# and prints the medians of the processor time (user and system) and the
# peak RSS of each (bench/peak_run.py), and their ratios: with the fast path
# over without it. The outcome column says whether both ended with the same
# standard error. With -i, the instructions of one run of each under
# callgrind (millions) take the place of the processor time: they do not
# swing with the machine's load.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PAIRS=3
INSTR=0
ON=
OFF=
while getopts "n:ib:B:h" opt; do
  case $opt in
    n) PAIRS=$OPTARG ;;
    i) INSTR=1 ;;
    b) ON=$OPTARG ;;
    B) OFF=$OPTARG ;;
    *) sed -n '2,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
BUILD=${MARLIX_BENCH_DIR:-$ROOT/build-hostile}
mkdir -p "$BUILD"
if [[ -z $ON || -z $OFF ]]; then
  for mode in on off; do
    flag=ON
    [[ $mode == off ]] && flag=OFF
    cmake -S "$ROOT" -B "$BUILD/$mode" -DCMAKE_BUILD_TYPE=Release \
      -DMARLIX_TESTS=OFF -DMARLIX_FAST_PATH=$flag \
      >"$BUILD/configure-$mode.log" 2>&1 ||
      { cat "$BUILD/configure-$mode.log" >&2; exit 1; }
    cmake --build "$BUILD/$mode" -j2 --target marlix >/dev/null
  done
  ON=$BUILD/on/marlix
  OFF=$BUILD/off/marlix
fi
WL=$BUILD/workloads
python3 "$ROOT/bench/gen_hostile.py" --out "$WL" "$@"
mapfile -t NAMES < <(python3 -c 'import sys
sys.path.insert(0, sys.argv[1])
import gen_hostile
print("\n".join(gen_hostile.names(sys.argv[2:])))' "$ROOT/bench" "$@")

# one BIN DIR OUT: appends "seconds kilobytes" of `BIN -check` in DIR to OUT
# and leaves its standard error in OUT.err; a run past MARLIX_BENCH_TIMEOUT
# seconds (default 300) is killed.
one() {
  python3 "$ROOT/bench/peak_run.py" "$3" "$3.err" \
    "${MARLIX_BENCH_TIMEOUT:-300}" "$2" "$1" -check
}

time=('on cpu s' 'off cpu')
((INSTR)) && time=('on Minstr' 'off Minstr')
printf '%-14s %10s | %8s %8s %6s | %9s %9s %6s | %s\n' workload bytes \
  "${time[@]}" ratio 'on MiB' 'off MiB' ratio outcome
for name in "${NAMES[@]}"; do
  repo=$WL/$name/repo
  out=$BUILD/results/$name
  rm -rf "$out"
  mkdir -p "$out"
  # A module for -check to compare with, from the build without the fast
  # path (a failing document leaves none).
  rm -f "$repo/web/src/api/dict.ts"
  (cd "$repo" && "$OFF" >/dev/null 2>&1 || true)
  for ((k = 0; k < PAIRS; k++)); do
    if ((k % 2 == 0)); then
      one "$ON" "$repo" "$out/on"
      one "$OFF" "$repo" "$out/off"
    else
      one "$OFF" "$repo" "$out/off"
      one "$ON" "$repo" "$out/on"
    fi
  done
  if ((INSTR)); then
    for side in on off; do
      bin=$ON
      [[ $side == off ]] && bin=$OFF
      (cd "$repo" && valgrind --tool=callgrind --callgrind-out-file=/dev/null \
        "$bin" -check 2>&1 >/dev/null | sed -n 's/.*refs: *//p' | tr -d , ||
        true) >"$out/$side.instr"
    done
  fi
  same=same
  cmp -s "$out/on.err" "$out/off.err" || same="DIFFERENT stderr"
  outcome=$(head -c 60 "$out/off.err" | tr '\n' ' ')
  python3 - "$name" "$(stat -c %s "$repo/api/openapi.yaml")" "$out" \
    "${outcome:-ok} ($same)" <<'EOF'
import statistics, sys
name, size, out, outcome = sys.argv[1:]
def med(path):
    rows = [tuple(map(float, l.split())) for l in open(path) if l.strip()]
    return (statistics.median(r[0] for r in rows),
            statistics.median(r[1] for r in rows) / 1024)
on, off = med(out + "/on"), med(out + "/off")
try:
    on = (int(open(out + "/on.instr").read()) / 1e6, on[1])
    off = (int(open(out + "/off.instr").read()) / 1e6, off[1])
except (OSError, ValueError):
    pass
print("%-14s %10s | %8.6g %8.6g %6.2f | %9.1f %9.1f %6.2f | %s" % (
    name, size, on[0], off[0], on[0] / max(off[0], 0.005), on[1], off[1],
    on[1] / off[1], outcome))
EOF
done
