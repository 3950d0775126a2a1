#!/usr/bin/env bash
# Times the WebAssembly build as the npm launcher runs it (node:wasi, in the
# launcher's process) against the native binary and against Node with
# js-yaml doing the same check (bench/jsyaml/check.js, js-yaml pinned in
# bench/jsyaml/package-lock.json), with -check on the benchmark's three
# real-shaped documents and the 50 KB one, and the launcher on a one-line
# document against `node -e ''`. Paired and interleaved with hyperfine.
#
#   bash bench/wasm.sh MARLIX_WASM NATIVE_MARLIX [RUNS]
#
# The launcher is made to take the WebAssembly package by a preloaded
# module that sets the platform to darwin-arm64, as tests/wasm_test.sh does.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WASM=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
NATIVE=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
RUNS=${3:-20}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

(cd "$ROOT/bench/jsyaml" && npm ci --no-audit --no-fund >/dev/null)
NM=$WORK/node_modules
mkdir -p "$NM/marlix/bin" "$NM/@marlix/wasm32"
cp "$ROOT/npm/marlix/bin/marlix" "$NM/marlix/bin/marlix"
cp "$WASM" "$NM/@marlix/wasm32/marlix.wasm"
printf '{"name": "@marlix/wasm32", "version": "0.0.0"}\n' >"$NM/@marlix/wasm32/package.json"
cat >"$WORK/darwin.js" <<'JS'
Object.defineProperty(process, 'platform', { value: 'darwin' });
Object.defineProperty(process, 'arch', { value: 'arm64' });
JS
LAUNCHER="node --require $WORK/darwin.js $NM/marlix/bin/marlix"

python3 "$ROOT/bench/gen_workload.py" --out "$WORK/wl" 50k real1m real4m real8m >/dev/null
for p in 50k real1m real4m real8m; do
  repo=$WORK/wl/$p/repo
  (cd "$repo" && "$NATIVE" >/dev/null)
  echo "== $p: $(wc -c <"$repo/api/openapi.yaml") bytes"
  (cd "$repo" && hyperfine -N -w 2 -r "$RUNS" --export-markdown "$WORK/$p.md" \
    -n wasm "$LAUNCHER -check" -n native "$NATIVE -check" \
    -n node+js-yaml "node $ROOT/bench/jsyaml/check.js" >/dev/null)
  cat "$WORK/$p.md"
done
one=$WORK/one
mkdir -p "$one/api" "$one/web/src/api"
: >"$one/go.mod"
printf 'x-yav-dict: {E1: a}\n' >"$one/api/openapi.yaml"
(cd "$one" && "$NATIVE" >/dev/null)
echo "== one line"
(cd "$one" && hyperfine -N -w 2 -r "$RUNS" --export-markdown "$WORK/one.md" \
  -n wasm "$LAUNCHER -check" -n "node -e ''" "node -e ''" >/dev/null)
cat "$WORK/one.md"
