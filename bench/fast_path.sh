#!/usr/bin/env bash
# Measures the fast event source against libyaml on generated repositories.
#
#   bash bench/fast_path.sh [-r ROUNDS] [-n RUNS] [-I] [PRESET ...]
#                           (default presets: 2m 20m real1m real4m real8m)
#
# Builds marlix and bench/yaml_floor in Release twice in build-fast/: with
# the fast path (on/) and without it (off/, -DMARLIX_FAST_PATH=OFF). For
# each preset:
#   declines  whether yaml_floor --fast gives the whole event stream
#   instructions (callgrind, unless -I): libyaml's parse fed in 64 KiB reads
#             (yaml_floor --stream), FastEvents alone (yaml_floor --fast),
#             marlix -check and write, with and without the fast path; and
#             the two parses again without the process's start (only what
#             yaml_floor's parseFile runs, the file's opening and reads
#             among it)
#   CPU time  (hyperfine): the same commands, user + system time, the
#             median over ROUNDS rounds (default 3) of the mean of RUNS runs
#             (default 5), the order of the commands rotating each round;
#             and the parse alone, without the process's start: the median
#             of ROUNDS x RUNS paired runs of yaml_floor --cpu --stream and
#             --cpu --fast (the time from opening the file to the last event)
#   decline   marlix -check on the document with a tab after a key in its
#             first line and in its last line, and with a tag (`!x`) on a value
#             in its last line (all declined), with and without the fast path:
#             what a decline costs, in CPU time and (unless -I) instructions
# Results go to results/ in the build directory, a table to standard output.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=5
ROUNDS=3
INSTR=1
while getopts "r:n:Ih" opt; do
  case $opt in
    r) ROUNDS=$OPTARG ;;
    n) RUNS=$OPTARG ;;
    I) INSTR=0 ;;
    *) sed -n '2,22p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
PRESETS=("$@")
if ((${#PRESETS[@]} == 0)); then PRESETS=(2m 20m real1m real4m real8m); fi
BUILD=${MARLIX_BENCH_DIR:-$ROOT/build-fast}

mkdir -p "$BUILD"
for mode in on off; do
  flag=ON
  [[ $mode == off ]] && flag=OFF
  cmake -S "$ROOT" -B "$BUILD/$mode" -DCMAKE_BUILD_TYPE=Release \
    -DMARLIX_BENCH=ON -DMARLIX_TESTS=OFF -DMARLIX_FAST_PATH=$flag \
    >"$BUILD/configure-$mode.log" 2>&1 ||
    { cat "$BUILD/configure-$mode.log" >&2; exit 1; }
  cmake --build "$BUILD/$mode" -j2 --target marlix yaml_floor >/dev/null
done
ON=$BUILD/on/marlix
OFF=$BUILD/off/marlix
FLOOR=$BUILD/on/bench/yaml_floor

WL=$BUILD/workloads
python3 "$ROOT/bench/gen_workload.py" --out "$WL" "${PRESETS[@]}"
RES=$BUILD/results
mkdir -p "$RES"
COLLECT=

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null $COLLECT "$@" 2>&1 |
    sed -n 's/.*refs: *//p' | tr -d ,
}

# A copy of the repository whose document holds a line the fast path
# declines and libyaml accepts: $2 is top (a tab after a key, in the first
# line), bottom (the same in the last line) or tag (`!x` on a value in the
# last line).
declined() {
  local src=$1 where=$2 dst=$3
  rm -rf "$dst"
  cp -r "$src" "$dst"
  case $where in
    top) { printf 'x-tab:\t1\n'; cat "$src/api/openapi.yaml"; } >"$dst/api/openapi.yaml" ;;
    bottom) printf 'x-tab:\t1\n' >>"$dst/api/openapi.yaml" ;;
    tag) printf 'x-tag: !x 1\n' >>"$dst/api/openapi.yaml" ;;
  esac
  (cd "$dst" && "$OFF" >/dev/null)
}

printf '%-7s %9s | %8s %8s %6s | %8s %8s %6s %6s | %s\n' preset bytes \
  'libyaml' 'fast' 'ratio' 'check' 'write' 'ratio' 'off' \
  'decline (instructions, CPU)'
for p in "${PRESETS[@]}"; do
  repo=$WL/$p/repo
  doc=$repo/api/openapi.yaml
  mod=$repo/web/src/api/dict.ts
  out=$RES/$p
  mkdir -p "$out"
  (cd "$repo" && "$ON" >/dev/null && "$ON" -check >/dev/null)
  cp "$mod" "$out/dict.good.ts"
  decl=0
  "$FLOOR" --fast "$doc" 2>/dev/null || decl=1

  if ((INSTR)); then
    i_lib=$(instructions "$FLOOR" --stream "$doc")
    i_fast=$(instructions "$FLOOR" --fast "$doc")
    i_check=$(cd "$repo" && instructions "$ON" -check)
    cp "$WL/$p/dict.stale.ts" "$mod"
    i_write=$(cd "$repo" && instructions "$ON")
    i_off=$(cd "$repo" && instructions "$OFF" -check)
    COLLECT="--toggle-collect=*parseFile*"
    a_lib=$(instructions "$FLOOR" --stream "$doc")
    a_fast=$(instructions "$FLOOR" --fast "$doc")
    COLLECT=
    echo "$i_lib $i_fast $i_check $i_write $i_off $a_lib $a_fast" \
      >"$out/instructions"
  fi

  for where in top bottom tag; do declined "$repo" $where "$out/$where"; done
  if ((INSTR)); then
    for where in bottom tag; do
      for bin in "$ON" "$OFF"; do
        (cd "$out/$where" && instructions "$bin" -check)
      done
    done | tr '\n' ' ' >"$out/decline-instructions"
  fi
  names=(stream fast check write off top-on top-off bottom-on bottom-off
    tag-on tag-off)
  cmds=("$FLOOR --stream api/openapi.yaml" "$FLOOR --fast api/openapi.yaml"
    "$ON -check" "$ON" "$OFF -check"
    "bash -c 'cd $out/top && exec $ON -check'"
    "bash -c 'cd $out/top && exec $OFF -check'"
    "bash -c 'cd $out/bottom && exec $ON -check'"
    "bash -c 'cd $out/bottom && exec $OFF -check'"
    "bash -c 'cd $out/tag && exec $ON -check'"
    "bash -c 'cd $out/tag && exec $OFF -check'")
  n=${#names[@]}
  # Rounds with the order rotating, so that the commands interleave.
  for ((r = 0; r < ROUNDS; r++)); do
    args=()
    for ((k = 0; k < n; k++)); do
      i=$(((k + r) % n))
      prep=true
      [[ ${names[i]} == write ]] && prep="cp $WL/$p/dict.stale.ts $mod"
      args+=(--prepare "$prep" --command-name "${names[i]}" "${cmds[i]}")
    done
    (cd "$repo" && hyperfine -N --style none --warmup 1 --runs "$RUNS" \
      --export-json "$out/round$r.json" "${args[@]}" >>"$out/hyperfine.log")
  done
  : >"$out/parse-cpu"
  for ((r = 0; r < ROUNDS * RUNS; r++)); do
    for m in stream fast; do
      printf '%s ' $m
      "$FLOOR" --cpu --$m "$doc" 2>&1 >/dev/null | sed -n 's/^parse-cpu-ms: //p'
    done >>"$out/parse-cpu"
  done
  python3 - "$out" "$p" "$(stat -c %s "$doc")" "$decl" "$INSTR" <<'EOF'
import json, os, statistics, sys
out, preset, size, decl, instr = sys.argv[1:]
import glob
cpu = {}
for path in glob.glob(os.path.join(out, "round*.json")):
    for r in json.load(open(path))["results"]:
        cpu.setdefault(r["command"], []).append(r["user"] + r["system"])
t = {k: statistics.median(v) for k, v in cpu.items()}
lib = t["stream"]
line = "%-7s %9s | " % (preset, size)
if instr == "1":
    i = [int(x) for x in open(os.path.join(out, "instructions")).read().split()]
    line += "%7.0fM %7.0fM %5.1fx | %7.0fM %7.0fM %6.2f %5.0fM | " % (
        i[0] / 1e6, i[1] / 1e6, i[0] / i[1], i[2] / 1e6, i[3] / 1e6,
        max(i[2], i[3]) / i[0], i[4] / 1e6)
    line += "parse alone %.1fM %.1fM %.2fx | " % (
        i[5] / 1e6, i[6] / 1e6, i[5] / i[6])
    d = [int(x) for x in
         open(os.path.join(out, "decline-instructions")).read().split()]
    line += "instructions: decline bottom %+.0f%% tag %+.0f%% of libyaml; " % (
        100 * (d[0] - d[1]) / i[0], 100 * (d[2] - d[3]) / i[0])
line += "cpu: libyaml %.1f ms, fast %.1fx, run %.2f (off %.2f), " % (
    lib * 1e3, lib / t["fast"], max(t["check"], t["write"]) / lib,
    t["off"] / lib)
alone = {}
for row in open(os.path.join(out, "parse-cpu")):
    m, ms = row.split()
    alone.setdefault(m, []).append(float(ms))
a = {k: statistics.median(v) for k, v in alone.items()}
line += "parse alone: libyaml %.1f ms, fast %.1fx, " % (
    a["stream"], a["stream"] / a["fast"])
line += "decline top %+.0f%% bottom %+.0f%% tag %+.0f%% of libyaml" % (
    100 * (t["top-on"] - t["top-off"]) / lib,
    100 * (t["bottom-on"] - t["bottom-off"]) / lib,
    100 * (t["tag-on"] - t["tag-off"]) / lib)
if decl == "1":
    line += "  DECLINED"
print(line)
EOF
done
