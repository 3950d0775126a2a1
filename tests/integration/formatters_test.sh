#!/usr/bin/env bash
# shellcheck disable=SC2317  # the test_ functions are called by name
# The formatter and linter ignore files of docs/integration/, tried with the
# real prettier and ESLint (typescript-eslint) on throw-away repositories in
# both usual layouts: the front end's tooling (package.json, .prettierignore,
# eslint.config.mjs) at the repository root, or in web/. After
# `prettier --write .` and `eslint --fix .` over the front end, the module
# must be untouched and `marlix -check` must pass. Each layout also shows the
# fault the ignore entry prevents: without it, or with the other layout's
# path, the tools rewrite the module and the check fails.
#
#   bash tests/integration/formatters_test.sh /path/to/marlix
#
# prettier, eslint and typescript-eslint come from the npm registry, pinned
# in tests/integration/package-lock.json, installed with `npm ci` into
# tests/integration/node_modules.
set -uo pipefail
# shellcheck source=tests/integration/lib.sh
source "$(dirname "$0")/lib.sh"

if [[ ${1-} != --case ]]; then
  setup_run -- "$@"
  export MARLIX_UNDER_TEST
  MARLIX_UNDER_TEST=$(absolute "$1")
  if ! (cd "$INTEGRATION_DIR" && npm ci --no-audit --no-fund) >"$TOP/npm.log" 2>&1; then
    cat "$TOP/npm.log" >&2
    echo "formatters_test: npm ci failed: cannot install prettier and eslint" >&2
    exit 1
  fi
fi

EXAMPLES=$SOURCE_DIR/docs/integration
BIN=$INTEGRATION_DIR/node_modules/.bin
MISMATCH="marlix: dict.ts 与 openapi.yaml x-yav-dict 不一致:go run ./tools/marlix 后提交"

# A front-end source that both tools change: prettier adds semicolons and
# breaks the long line; eslint's fixes (the rules below) add them too.
APP_TS="import { yavText } from './api/dict'
export function show(code : string) : string { return 'error: ' + yavText(code) }
"

# The team's own rules, added after the example configuration: rules whose
# fixes would rewrite the module if the ignore entry did not hold.
TEAM_RULES="  { rules: { semi: ['error', 'always'], quotes: ['error', 'double'] } },"

# new_repo TOOLING: a new repository in $CASE_DIR/shop with a generated module
# and the front end's tooling (package.json, node_modules) in $R/TOOLING
# ("." or "web"); sets R and T (the tooling directory).
new_repo() {
  R=$CASE_DIR/shop
  T=$R/$1
  rm -rf "$R"
  mkdir -p "$R/api" "$R/web/src/api"
  printf 'module example.com/shop\n\ngo 1.19\n' >"$R/go.mod"
  printf '%s\n' 'openapi: 3.0.3' 'info:' '  title: shop' '  version: "1"' 'paths: {}' \
    'x-yav-dict:' '  "10001": 参数错误' '  "E_QUOTA": "配额已用完, 请明天再试"' \
    "  \"E_QUOTE\": \"it's\"" >"$R/api/openapi.yaml"
  printf '%s' "$APP_TS" >"$R/web/src/app.ts"
  printf '{ "name": "shop-web", "private": true, "type": "module" }\n' >"$T/package.json"
  ln -s "$INTEGRATION_DIR/node_modules" "$T/node_modules"
  capture -C "$R" "$MARLIX_UNDER_TEST"
  expect_eq "first run" "$OUT" "generated: $R/web/src/api/dict.ts 3 codes"
  cp "$R/web/src/api/dict.ts" "$CASE_DIR/dict.ts.orig"
}

# put_prettierignore FILE [DROP]: the example ignore file as
# $T/.prettierignore, without its lines matching DROP.
put_prettierignore() {
  grep -v "${2:-^\$^}" "$EXAMPLES/$1" >"$T/.prettierignore" || true
}

# put_eslint_config FILE [DROP]: the example configuration, with the team's
# rules added, as $T/eslint.config.mjs, without its lines matching DROP.
put_eslint_config() {
  grep -v "${2:-^\$^}" "$EXAMPLES/$1" | sed "s|^]\$|$TEAM_RULES\n]|" >"$T/eslint.config.mjs"
  grep -qF "$TEAM_RULES" "$T/eslint.config.mjs"
}

run_prettier() {
  capture -C "$T" "$BIN/prettier" --write .
  expect_eq "prettier status ($ERR)" "$RC" 0
}

run_eslint() {
  capture -C "$T" "$BIN/eslint" --fix .
  expect_eq "eslint status ($OUT $ERR)" "$RC" 0
}

# module_kept: the tools changed the other source, left the module, and the
# check passes.
module_kept() {
  refute cmp -s "$R/web/src/app.ts" <(printf '%s' "$APP_TS")
  cmp "$CASE_DIR/dict.ts.orig" "$R/web/src/api/dict.ts"
  capture -C "$R/web" "$MARLIX_UNDER_TEST" -check
  expect_eq "check" "$OUT" "check ok: $R/web/src/api/dict.ts"
  expect_eq "check status" "$RC" 0
}

# module_rewritten: the tools changed the module, and the check fails.
module_rewritten() {
  refute cmp -s "$CASE_DIR/dict.ts.orig" "$R/web/src/api/dict.ts"
  capture -C "$R" "$MARLIX_UNDER_TEST" -check
  expect_eq "check" "$ERR" "$MISMATCH"
  expect_eq "check status" "$RC" 1
}

test_root_tooling_with_the_documented_ignores() {
  new_repo .
  put_prettierignore prettierignore.example
  put_eslint_config eslint.config.example.mjs
  run_prettier
  run_eslint
  module_kept
  # Both tools did format: double quotes and semicolons, as configured.
  grep -qF 'import { yavText } from "./api/dict";' "$R/web/src/app.ts"
}

test_root_tooling_without_the_prettier_entry_rewrites_the_module() {
  new_repo .
  put_prettierignore prettierignore.example dict.ts
  run_prettier
  module_rewritten
}

test_root_tooling_without_the_eslint_entry_rewrites_the_module() {
  new_repo .
  put_eslint_config eslint.config.example.mjs ignores
  run_eslint
  module_rewritten
}

test_web_tooling_with_the_documented_ignores() {
  new_repo web
  put_prettierignore web.prettierignore.example
  put_eslint_config web.eslint.config.example.mjs
  run_prettier
  run_eslint
  module_kept
  grep -qF 'import { yavText } from "./api/dict";' "$R/web/src/app.ts"
}

test_web_tooling_without_the_prettier_entry_rewrites_the_module() {
  new_repo web
  put_prettierignore web.prettierignore.example dict.ts
  run_prettier
  module_rewritten
}

# The two ways the root layout's entry fails when prettier runs from web/:
# the root .prettierignore is not read, and its path matches nothing in
# web/.prettierignore.
test_web_tooling_with_root_paths_rewrites_the_module() {
  new_repo web
  cp "$EXAMPLES/prettierignore.example" "$R/.prettierignore"
  run_prettier
  module_rewritten

  new_repo web
  cp "$EXAMPLES/prettierignore.example" "$T/.prettierignore"
  run_prettier
  module_rewritten
}

test_web_tooling_without_the_eslint_entry_rewrites_the_module() {
  new_repo web
  put_eslint_config web.eslint.config.example.mjs ignores
  run_eslint
  module_rewritten
}

# ESLint's ignores are relative to the configuration file: the root layout's
# path in web/eslint.config.mjs matches nothing.
test_web_tooling_with_the_root_eslint_path_rewrites_the_module() {
  new_repo web
  put_eslint_config eslint.config.example.mjs
  run_eslint
  module_rewritten
}

run_cases "$@"
