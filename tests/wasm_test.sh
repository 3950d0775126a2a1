#!/usr/bin/env bash
# The WebAssembly build through the npm launcher, as macOS and Windows run
# it: marlix.wasm in @marlix/wasm32 beside the launcher npm/marlix/bin/marlix,
# which a preloaded module makes believe it runs on darwin-arm64, so that it
# takes the WebAssembly package and runs it through node:wasi. The suites
# that run the native binary run this one, with the same expectations:
#
#   - the launcher's unit tests (node --test tests/wasm/launcher.test.js);
#   - tests/cli_test.sh, the end-to-end suite;
#   - tests/limits_test.sh write-path, the write path's hostile cases;
#   - tests/typescript/run.sh, the generated modules compiled and run;
#   - tests/differential/run.py, this build against the native binary.
#
#   bash tests/wasm_test.sh MARLIX_WASM NATIVE_MARLIX NODE [DIFF_COUNT]
#
# NODE is the node binary to run the launcher with (the machine's, and the
# newest LTS from the npm registry: tests/wasm/package.json). DIFF_COUNT
# documents per mode for the differential run (default 300).
#
# What cannot hold under WASI, and is left out here, with the reason:
#
#   cli_test.sh
#   - test_flags_usage_names_program_as_invoked: the launcher names the
#     command `marlix` in the usage text, as it was typed, whatever path
#     started it (the native packages' binary too: npm_test.sh tests that);
#     CLI_TEST_PROGRAM=marlix says so to the other cases.
#   - test_write_interrupted_removes_temporary,
#     test_write_interrupted_in_place_completes_first: a WASI program gets
#     no signals; a signal ends the Node process that runs it at once.
#   - test_write_bind_mounted_module: under WASI a module is written in
#     place, new or old (no temporary that a signal would leave behind), so
#     no rename can be refused for a new module.
#   - test_module_larger_than_check_reads, on Node 20 only: Node 20 ends
#     with SIGABRT, printing nothing, once marlix.wasm has read the 120 MB
#     document; Node 26 runs it as the native binary does.
#   limits_test.sh
#   - everything but the write path: those cases cap the process's virtual
#     memory (ulimit -v), and V8 reserves about 10 GB of address space for a
#     wasm32 memory, so Node does not start under the cap. The wasm32
#     memory itself is bounded at 4 GiB.
#   - "during the write", "during a rewrite in place": signals, as above.
#   - "the temporary's mode": this build makes no temporary.
#   - "PWD through a link and back": Node's WASI resolves ".." in a path
#     by its text, before the host sees it, so PWD=<A>/lnk/.. names A there,
#     not the directory marlix runs in (the parent of lnk's target): PWD is
#     not taken, and the root is found from the physical directory.
#   - "web/src/api swapped with a link out": under Node's WASI a directory's
#     descriptor is its path, each call through it walks that path's text
#     again, and a directory is opened through a link at its last name even
#     without following links: no walk holds against a directory swapped
#     with a link meanwhile.
#   - "module linked to a deleted standard output": Node's WASI follows
#     links by reading them, and /proc/self/fd/1 reads as the deleted
#     file's old name, which it then creates.
set -euo pipefail

if (($# < 3)); then
  echo "usage: $0 MARLIX_WASM NATIVE_MARLIX NODE [DIFF_COUNT]" >&2
  exit 2
fi
SRC=$(cd "$(dirname "$0")/.." && pwd)
WASM=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
NATIVE=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
NODE=$(command -v "$3")
NODE=$(cd "$(dirname "$NODE")" && pwd)/$(basename "$NODE")
COUNT=${4:-300}

TOP=$(mktemp -d)
TOP=$(cd "$TOP" && pwd -P)
trap 'rm -rf "$TOP"' EXIT
chmod 755 "$TOP"

# The installed layout: node_modules/marlix and node_modules/@marlix/wasm32.
NM=$TOP/node_modules
mkdir -p "$NM/marlix/bin" "$NM/@marlix/wasm32" "$TOP/bin"
cp "$SRC/npm/marlix/bin/marlix" "$NM/marlix/bin/marlix"
cp "$WASM" "$NM/@marlix/wasm32/marlix.wasm"
printf '{"name": "@marlix/wasm32", "version": "0.0.0"}\n' >"$NM/@marlix/wasm32/package.json"
cat >"$TOP/darwin.js" <<'EOF'
Object.defineProperty(process, 'platform', { value: 'darwin' });
Object.defineProperty(process, 'arch', { value: 'arm64' });
EOF
# bin/marlix: the command, as npx runs it.
cat >"$TOP/bin/marlix" <<EOF
#!/bin/sh
exec "$NODE" --require "$TOP/darwin.js" "$NM/marlix/bin/marlix" "\$@"
EOF
chmod -R a+rX "$TOP"
chmod 755 "$TOP/bin/marlix"
MARLIX=$TOP/bin/marlix

echo "wasm_test: $("$NODE" --version), launcher unit tests"
"$NODE" --test "$SRC/tests/wasm/launcher.test.js"

echo "wasm_test: cli_test.sh"
skip='test_flags_usage_names_program_as_invoked|test_write_interrupted_removes_temporary'
skip+='|test_write_interrupted_in_place_completes_first'
skip+='|test_write_bind_mounted_module'
if [[ $("$NODE" -p 'process.versions.node.split(".")[0]') == 20 ]]; then
  skip+='|test_module_larger_than_check_reads'
fi
CLI_TEST_PROGRAM=marlix CLI_TEST_SKIP="^($skip)\$" bash "$SRC/tests/cli_test.sh" "$MARLIX"

echo "wasm_test: limits_test.sh write-path"
LIMITS_SKIP="during the write|during a rewrite in place|module linked to a deleted standard output|the temporary's mode|PWD through a link and back|swapped with a link out" \
  bash "$SRC/tests/limits_test.sh" "$MARLIX" write-path

echo "wasm_test: typescript"
PATH=$(dirname "$NODE"):$PATH "$SRC/tests/typescript/run.sh" "$MARLIX"

echo "wasm_test: differential, $COUNT documents a mode"
python3 "$SRC/tests/differential/run.py" --before "$NATIVE" --after "$MARLIX" \
  --count "$COUNT" --jobs "${MARLIX_JOBS:-4}"
