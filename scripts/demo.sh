#!/usr/bin/env bash
# Builds marlix into build/ and runs it on the demo repository: once in
# write mode (regenerates demo/web/src/api/dict.ts; an unchanged module is
# left untouched), then with -check.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake pkg-config libyaml-dev libutf8proc-dev libxxhash-dev

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLIX_TESTS=OFF
cmake --build build -j2 --target marlix

cd demo
../build/marlix
../build/marlix -check
