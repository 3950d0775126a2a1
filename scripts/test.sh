#!/usr/bin/env bash
# Builds and runs every test:
#   - unit tests and the end-to-end suites in a RelWithDebInfo build (build/),
#     and again under AddressSanitizer and UndefinedBehaviorSanitizer
#     (build-asan/);
#   - the generated module compiled with TypeScript and run in Node.js;
#   - installing, and building the Debian package;
#   - the fuzz target: its corpus replayed, then fuzzing for a bounded time
#     (MARLIX_FUZZ_SECONDS, default 60; 0 replays only);
#   - marlix -check on the demo repository's committed dict.ts.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build-essential cmake pkg-config libyaml-dev libutf8proc-dev libxxhash-dev \
  libgtest-dev tzdata clang libclang-rt-dev dpkg-dev file man-db groff-base python3
# Node.js may come from elsewhere than Debian's package; only a missing npm
# asks for Debian's.
if ! command -v npm >/dev/null; then
  scripts/install-deps.sh nodejs npm
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLIX_TESTS=ON -DMARLIX_BENCH=ON
cmake --build build -j2
ctest --test-dir build --output-on-failure

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMARLIX_SANITIZE=ON -DMARLIX_TESTS=ON
cmake --build build-asan -j2
ctest --test-dir build-asan --output-on-failure

tests/typescript/run.sh build/marlix
bash tests/packaging_test.sh build
fuzz/run.sh "${MARLIX_FUZZ_SECONDS:-60}"

(cd demo && ../build/marlix -check)
echo "all suites passed"
