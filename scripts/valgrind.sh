#!/usr/bin/env bash
# Runs the unit tests and the end-to-end suite under valgrind's memcheck.
# Run it once for every change to the decoder (src/yaml_*.cc, src/value.*):
#
#   scripts/valgrind.sh [build-dir]     (default: build)
#
# Any invalid read or write, use of uninitialised memory or leak fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
scripts/install-deps.sh valgrind
cmake --build "$build" -j2
vg=(valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect)
"${vg[@]}" "$build/marlix_test" --gtest_brief=1
# The end-to-end suite runs the binary through this wrapper.
wrap="$(mktemp -d)"
trap 'rm -rf "$wrap"' EXIT
cat >"$wrap/marlix" <<WRAP
#!/bin/sh
exec ${vg[*]} "$(pwd)/$build/marlix" "\$@"
WRAP
chmod +x "$wrap/marlix"
# Left out: the cases that name argv[0] (the wrapper's path differs) and the
# one that starts with descriptors closed (valgrind needs its own).
CLI_TEST_SKIP='^test_(flags_help|flags_errors|flags_usage_names_program_as_invoked|descriptors_closed)$' \
  bash tests/cli_test.sh "$wrap/marlix"
