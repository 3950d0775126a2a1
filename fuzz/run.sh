#!/usr/bin/env bash
# Builds the fuzz target, replays the seed corpus, then fuzzes for a bounded
# time. Inputs that fail are kept in build-fuzz/artifacts/; add each one to
# fuzz/corpus/ once it is fixed.
# Usage: fuzz/run.sh [seconds]   (default 90; 0 replays the corpus only)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-90}"
bin="$root/build-fuzz/fuzz_decode"
"$root/fuzz/build.sh" "$bin"
# Replay: every committed input must pass.
"$bin" -runs=0 "$root/fuzz/corpus"
if ((secs == 0)); then exit 0; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/build-fuzz/artifacts"
cp "$root"/fuzz/corpus/* "$work"/
if ! "$bin" -max_total_time="$secs" -timeout=5 -rss_limit_mb=2048 -max_len=4096 \
  -dict="$root/fuzz/yaml.dict" -artifact_prefix="$root/build-fuzz/artifacts/" \
  "$work" >"$work/log" 2>&1; then
  tail -n 60 "$work/log" >&2
  echo "fuzz: a failing input is in build-fuzz/artifacts/" >&2
  exit 1
fi
grep -E '^Done [0-9]+ runs' "$work/log" || tail -n 3 "$work/log"
