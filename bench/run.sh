#!/usr/bin/env bash
# Times marlix against the libyaml floor on generated repositories.
#
#   bash bench/run.sh [-r ROUNDS] [-s] [PRESET ...]
#                     (presets: 50k 2m 20m 100m 95m1k)
#
# Builds marlix and bench/yaml_floor in Release in build-bench/ (with -s:
# both linked statically, -DMARLIX_STATIC=ON, in build-bench-static/), writes
# the workloads to workloads/ there (kept between runs while the generator
# is unchanged), then for each preset times six commands with hyperfine:
#   floor   yaml_floor api/openapi.yaml   libyaml events only, file read whole
#   stream  yaml_floor --stream ...       libyaml events only, file fed to the
#                                         parser in 64 KiB reads
#   events  yaml_floor --events ...       the events as marlix's EventSource
#                                         hands them over, nothing else
#   keys    yaml_floor --keys ...         those, and every mapping key through
#                                         marlix's duplicate-key check
#   write   marlix                        dict.ts out of date before every run
#   check   marlix -check                 dict.ts up to date
# in ROUNDS rounds (default 5), the command order rotating from round to
# round so that they interleave; medians are over all runs of all rounds.
# Peak RSS is the largest of several runs under /usr/bin/time.
# Results go to results/ in the build directory, a table to standard output.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ROUNDS=5
STATIC=OFF
while getopts "r:sh" opt; do
  case $opt in
    r) ROUNDS=$OPTARG ;;
    s) STATIC=ON ;;
    *) sed -n '2,21p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [[ $STATIC == ON ]]; then
  BUILD=${MARLIX_BENCH_DIR:-$ROOT/build-bench-static}
else
  BUILD=${MARLIX_BENCH_DIR:-$ROOT/build-bench}
fi
PRESETS=("$@")
if ((${#PRESETS[@]} == 0)); then PRESETS=(50k 2m 20m 100m 95m1k); fi

# Runs per command in one round, and RSS samples, by preset.
runs_of() {
  case $1 in
    50k) echo 20 ;;
    2m) echo 10 ;;
    20m) echo 3 ;;
    *) echo 2 ;;
  esac
}
RSS_SAMPLES=3

need() {
  if command -v "$1" >/dev/null 2>&1; then return; fi
  if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null 2>&1; then
    echo "installing $2" >&2
    apt-get install -y "$2" >/dev/null ||
      { apt-get update >/dev/null && apt-get install -y "$2" >/dev/null; }
  fi
  command -v "$1" >/dev/null 2>&1 ||
    { echo "bench: $1 is missing (Debian package $2)" >&2; exit 1; }
}
need hyperfine hyperfine
need python3 python3
need cmake cmake
[[ -x /usr/bin/time ]] || need /usr/bin/time time

echo "== build (Release) in $BUILD" >&2
mkdir -p "$BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMARLIX_BENCH=ON \
  -DMARLIX_TESTS=OFF -DMARLIX_SANITIZE=OFF -DMARLIX_STATIC=$STATIC \
  >"$BUILD/configure.log" 2>&1 ||
  { cat "$BUILD/configure.log" >&2; exit 1; }
cmake --build "$BUILD" -j2 --target marlix yaml_floor >/dev/null
MARLIX=$BUILD/marlix
FLOOR=$BUILD/bench/yaml_floor

echo "== workloads" >&2
WL=$BUILD/workloads
python3 "$ROOT/bench/gen_workload.py" --out "$WL" "${PRESETS[@]}"

RES=$BUILD/results
mkdir -p "$RES"
for p in "${PRESETS[@]}"; do
  dir=$WL/$p
  repo=$dir/repo
  mod=$repo/web/src/api/dict.ts
  out=$RES/$p
  rm -rf "$out"
  mkdir -p "$out"

  # The up-to-date module, from the build under test; both modes must pass.
  rm -f "$mod"
  (cd "$repo" && "$MARLIX" >/dev/null)
  cp "$mod" "$dir/dict.good.ts"
  (cd "$repo" && "$MARLIX" -check >/dev/null)
  (cd "$repo" && "$FLOOR" api/openapi.yaml && "$FLOOR" --keys api/openapi.yaml)
  cmp -s "$dir/dict.good.ts" "$dir/dict.stale.ts" &&
    { echo "bench: stale module equals the fresh one" >&2; exit 1; }

  # Only write mode needs a prepare: it finds the stale module and leaves
  # the fresh one, which the check then verifies. Copying the large module
  # before the other two would time the page cache's writeback with them.
  names=(floor stream events keys write check)
  cmds=("$FLOOR api/openapi.yaml" "$FLOOR --stream api/openapi.yaml"
    "$FLOOR --events api/openapi.yaml" "$FLOOR --keys api/openapi.yaml"
    "$MARLIX" "$MARLIX -check")
  preps=("true" "true" "true" "true" "cp $dir/dict.stale.ts $mod" "true")
  n=${#names[@]}
  runs=$(runs_of "$p")
  echo "== $p: $ROUNDS rounds x $runs runs" >&2
  for ((r = 0; r < ROUNDS; r++)); do
    args=()
    for ((k = 0; k < n; k++)); do
      i=$(((k + r) % n))
      args+=(--prepare "${preps[i]}" --command-name "${names[i]}" "${cmds[i]}")
    done
    (cd "$repo" && hyperfine -N --style none --warmup 1 --runs "$runs" \
      --export-json "$out/round$r.json" "${args[@]}" >>"$out/hyperfine.log")
  done
  for ((i = 0; i < n; i++)); do
    for ((s = 0; s < RSS_SAMPLES; s++)); do
      cp "$dir/dict.stale.ts" "$mod"
      if [[ ${names[i]} != write ]]; then cp "$dir/dict.good.ts" "$mod"; fi
      # shellcheck disable=SC2086
      (cd "$repo" && /usr/bin/time -f %M -a -o "$out/${names[i]}.rss" \
        ${cmds[i]} >/dev/null)
    done
  done
  stat -c %s "$repo/api/openapi.yaml" >"$out/size"
done

python3 "$ROOT/bench/summarize.py" "$RES" "${PRESETS[@]}" | tee "$RES/table.txt"
