#!/usr/bin/env bash
# Builds and runs every test: unit tests and the end-to-end suite in a
# RelWithDebInfo build (build/) and again under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), then checks with marlix itself
# that the demo's committed dict.ts is up to date.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake pkg-config libyaml-dev libutf8proc-dev \
  libgtest-dev tzdata

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLIX_TESTS=ON
cmake --build build -j2
ctest --test-dir build --output-on-failure

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMARLIX_SANITIZE=ON -DMARLIX_TESTS=ON
cmake --build build-asan -j2
ctest --test-dir build-asan --output-on-failure

(cd demo && ../build/marlix -check)
