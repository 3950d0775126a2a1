#!/bin/sh
# Type-checks and runs the dict.ts module that marlix writes, for a table of
# dictionaries, and type-checks and runs the demo's front end (demo/web):
#
#   tests/typescript/run.sh <path-to-marlix>
#
# Installs the pinned TypeScript with `npm ci` into tests/typescript/node_modules
# and runs dict.test.js with node's built-in test runner. Everything else it
# generates goes to a temporary directory.
set -u

if [ "$#" -ne 1 ]; then
  echo "usage: $0 <path-to-marlix>" >&2
  exit 2
fi
case $1 in
  /*) marlix=$1 ;;
  *) marlix=$(pwd)/$1 ;;
esac
if [ ! -f "$marlix" ] || [ ! -x "$marlix" ]; then
  echo "$0: not an executable file: $1" >&2
  exit 2
fi

here=$(cd "$(dirname "$0")" && pwd) || exit 1
log=$(mktemp "${TMPDIR:-/tmp}/marlix-npm-ci.XXXXXX") || exit 1
if ! (cd "$here" && npm ci --no-audit --no-fund) >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "npm ci failed: cannot install TypeScript from the npm registry" >&2
  exit 1
fi
rm -f "$log"

cd "$here" || exit 1
MARLIX=$marlix exec node --test --test-reporter=spec dict.test.js
