#!/usr/bin/env bash
# Builds the fuzz targets, replays their seed corpora, then fuzzes each for a
# bounded time: fuzz_decode for the given seconds, fuzz_fast_events for half
# of them. Inputs that fail are kept in build-fuzz/artifacts/; add each one to
# the target's corpus once it is fixed (fuzz/corpus/, or for FastEvents
# tests/fastpath/findings/).
# Usage: fuzz/run.sh [seconds]   (default 90; 0 replays the corpora only)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-90}"
bin="$root/build-fuzz"
"$root/fuzz/build.sh" "$bin"
# The seeds of each target: every committed input must pass.
decode_seeds=("$root/fuzz/corpus")
events_seeds=("$root/fuzz/corpus" "$root/tests/fastpath/corners" "$root/tests/fastpath/findings")
"$bin/fuzz_decode" -runs=0 "${decode_seeds[@]}"
# libFuzzer takes files, not trees: the corners' subdirectories are listed.
events_files=()
while IFS= read -r -d '' f; do events_files+=("$f"); done < <(
  find "${events_seeds[@]}" -type f -name '*.yaml' -print0 | sort -z)
"$bin/fuzz_fast_events" -runs=0 "${events_files[@]}"
if ((secs == 0)); then exit 0; fi
mkdir -p "$bin/artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fuzz() { # target seconds seed-file...
  local target=$1 time=$2
  shift 2
  mkdir -p "$work/$target"
  local n=0 f
  for f in "$@"; do # numbered: seeds from several directories share names
    n=$((n + 1))
    cp "$f" "$work/$target/$n-$(basename "$f")"
  done
  if ! "$bin/$target" -max_total_time="$time" -timeout=5 -rss_limit_mb=2048 -max_len=4096 \
    -dict="$root/fuzz/yaml.dict" -artifact_prefix="$bin/artifacts/" \
    "$work/$target" >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log" >&2
    echo "fuzz: $target failed; the input is in build-fuzz/artifacts/" >&2
    exit 1
  fi
  echo "$target: $(grep -E '^Done [0-9]+ runs' "$work/$target.log" || tail -n 3 "$work/$target.log")"
}
fuzz fuzz_decode "$secs" "$root"/fuzz/corpus/*
fuzz fuzz_fast_events $(((secs + 1) / 2)) "${events_files[@]}"
