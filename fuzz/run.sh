#!/usr/bin/env bash
# Replays the seed corpus, then fuzzes for a bounded time.
# Usage: fuzz/run.sh [seconds]   (default 90)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-90}"
bin="$root/build-fuzz/fuzz_decode"
"$root/fuzz/build.sh" "$bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Replay: every committed input must pass.
"$bin" -runs=0 "$root/fuzz/corpus"
cp "$root"/fuzz/corpus/* "$work"/
"$bin" -max_total_time="$secs" -timeout=5 -rss_limit_mb=2048 -max_len=4096 \
  -dict="$root/fuzz/yaml.dict" -artifact_prefix="$work/" "$work" 2>&1 | tail -5
