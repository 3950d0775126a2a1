#!/usr/bin/env bash
# End-to-end tests for marlix: every case lays out a throw-away repository
# (go.mod, api/openapi.yaml, web/src/api/), runs the binary in it and checks
# the exact standard output, standard error, exit status and files left.
#
#   bash tests/cli_test.sh /path/to/marlix
#
# Each case runs in its own bash process (bash cli_test.sh --case NAME ...)
# so that `set -e` holds inside it: the first failing command ends the case,
# and the ERR trap names its line and the calls that led there.
set -Eeuo pipefail
TESTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Prints the failing line and the calls that led to it, innermost first.
on_err() {
  local i line
  for ((i = 0; i < ${#FUNCNAME[@]} - 2; i++)); do
    line=$(sed -n "${BASH_LINENO[i]}s/^ *//p" "${BASH_SOURCE[0]}")
    echo "    line ${BASH_LINENO[i]} (${FUNCNAME[i + 1]}): $line" >&2
  done
  if [[ -n ${CTX-} ]]; then echo "    case: $CTX" >&2; fi
}
trap on_err ERR

# ---------------------------------------------------------------------------
# Fixtures and expectations

# The generated module, lines 1-5 and 7-12 around the entry lines.
HEAD_LINES=(
  "// Codegen:由 tools/marlix 从 api/openapi.yaml x-yav-dict 生成,勿手改。"
  "// 源码级锁定:internal/pkg/errors/openapi_sync_test.go(后端 codes.go ↔ openapi 双向一致)。"
  "// 重新生成:go run ./tools/marlix"
  ""
  "export const YAV_CN: Record<string, string> = {"
)
TAIL_LINES=(
  "}"
  ""
  "/** YAV 错误码 → 中文;未知码原样返回(后端新增码未同步时降级展示)。 */"
  "export function yavText(code: string): string {"
  "  return YAV_CN[code] ?? code"
  "}"
)
NO_ROOT="marlix: 未找到仓库根(缺 go.mod)"
NO_DICT="marlix: openapi.yaml 缺 x-yav-dict 字典节"
MISMATCH="marlix: dict.ts 与 openapi.yaml x-yav-dict 不一致:go run ./tools/marlix 后提交"

# module_of CODE TEXT ...: the exact module for these entries, which are
# given in their final order and already escaped.
module_of() {
  printf '%s\n' "${HEAD_LINES[@]}"
  while (($#)); do
    printf "  '%s': '%s',\n" "$1" "$2"
    shift 2
  done
  printf '%s\n' "${TAIL_LINES[@]}"
}

# usage_lines PROGRAM: the three usage lines.
usage_lines() {
  printf '%s\n' "Usage of $1:" "  -check" $'    \t仅校验生成物一致,不写文件'
}

# new_repo DIR: a repository at DIR; sets R (root) and M (module path).
new_repo() {
  R=$1
  M=$R/web/src/api/dict.ts
  mkdir -p "$R/api" "$R/web/src/api"
  printf 'module example.com/t\n\ngo 1.22\n' >"$R/go.mod"
}

# put_doc LINE...: api/openapi.yaml made of these lines.
put_doc() { printf '%s\n' "$@" >"$R/api/openapi.yaml"; }

# The two-code document most cases use, and its module in $T/std.ts.
put_std_doc() {
  put_doc 'openapi: 3.0.3' 'info:' '  title: t' '  version: "1"' 'paths: {}' \
    'x-yav-dict:' '  "E2": 二' '  "E1": 一'
  module_of E1 一 E2 二 >"$T/std.ts"
}

# run_at DIR [ARG...]: runs marlix in DIR; output in $T/out and $T/err.
run_at() {
  local dir=$1
  shift
  (cd "$dir" && exec "$MARLIX" "$@") >"$T/out" 2>"$T/err" && status=0 || status=$?
}

# run_pwd DIR PWD [ARG...]: as run_at, with PWD set to the given text.
run_pwd() {
  local dir=$1 pwd=$2
  shift 2
  (cd "$dir" && exec env PWD="$pwd" "$MARLIX" "$@") >"$T/out" 2>"$T/err" &&
    status=0 || status=$?
}

# lines [LINE...]: each line with its line feed; nothing for no lines.
lines() { if (($#)); then printf '%s\n' "$@"; fi; }

expect_same_file() {  # WANT GOT [LABEL]
  if ! cmp -s "$1" "$2"; then
    echo "    ${3:-$2} differs from what was expected (- want, + got):" >&2
    diff -a -u --label want --label got "$1" "$2" | head -40 >&2 || true
    return 1
  fi
}
expect_status() {
  if [[ $status != "$1" ]]; then
    echo "    exit status $status, expected $1; stderr was:" >&2
    head -20 "$T/err" >&2
    return 1
  fi
}
expect_stdout() {
  lines "$@" >"$T/want.out"
  expect_same_file "$T/want.out" "$T/out" stdout
}
expect_stderr() {
  lines "$@" >"$T/want.err"
  expect_same_file "$T/want.err" "$T/err" stderr
}

# expect_fail LINE...: status 1, nothing on stdout, exactly these lines on stderr.
expect_fail() {
  expect_status 1
  expect_stdout
  expect_stderr "$@"
}
# expect_generated N: the write-mode success line for N codes.
expect_generated() {
  expect_status 0
  expect_stdout "generated: $M $1 codes"
  expect_stderr
}
expect_check_ok() {
  expect_status 0
  expect_stdout "check ok: $M"
  expect_stderr
}
# expect_yaml_error: status 1 and one line starting "marlix: yaml: ".
expect_yaml_error() {
  expect_status 1
  expect_stdout
  if [[ $(wc -l <"$T/err") != 1 || $(head -c 14 "$T/err") != "marlix: yaml: " ]]; then
    echo "    expected one line \"marlix: yaml: ...\" on stderr, got:" >&2
    head -5 "$T/err" >&2
    return 1
  fi
}
expect_usage_error() {  # MESSAGE [PROGRAM]
  expect_status 2
  expect_stdout
  {
    lines "$1"
    usage_lines "${2:-${CLI_TEST_PROGRAM:-$MARLIX}}"
  } >"$T/want.err"
  expect_same_file "$T/want.err" "$T/err" stderr
}
expect_help() {  # [PROGRAM]
  expect_status 0
  expect_stdout
  usage_lines "${1:-${CLI_TEST_PROGRAM:-$MARLIX}}" >"$T/want.err"
  expect_same_file "$T/want.err" "$T/err" stderr
}
expect_no_module() {
  if [[ -e $M || -L $M ]]; then
    echo "    $M exists but should not" >&2
    return 1
  fi
}
# expect_only_module: web/src/api holds dict.ts and nothing else (no temporary).
expect_only_module() {
  local got
  got=$(ls -A "$R/web/src/api")
  if [[ $got != dict.ts ]]; then
    echo "    web/src/api holds: $(echo $got)" >&2
    return 1
  fi
}

# tree_state DIR: one line per entry with kind, size, inode, mode, mtime and
# link target, to show that a run changed nothing.
tree_state() { find "$1" -printf '%P %y %s %i %m %T@ %l\n' | LC_ALL=C sort; }

# ---------------------------------------------------------------------------
# Repository root, current directory, command line

test_root_search_depth() {
  new_repo "$T/r"
  put_std_doc
  mkdir -p "$R/a/b/c/d/e"
  run_at "$R/a/b/c/d"
  expect_generated 2
  expect_same_file "$T/std.ts" "$M"
  rm "$M"
  run_at "$R/a/b/c/d/e"
  expect_fail "$NO_ROOT"
  expect_no_module
}

test_root_marker_kinds() {
  local kind
  for kind in dir link-to-file dangling-link-below; do
    CTX=$kind
    rm -rf "$T/r" "$T/target"
    new_repo "$T/r"
    put_std_doc
    case $kind in
      dir) rm "$R/go.mod"; mkdir "$R/go.mod" ;;
      link-to-file) mv "$R/go.mod" "$T/target"; ln -s ../target "$R/go.mod" ;;
      # A dangling go.mod in web/ must not stop the climb to the real root.
      dangling-link-below) ln -s missing "$R/web/go.mod" ;;
    esac
    run_at "$R/web"
    expect_generated 2
    expect_same_file "$T/std.ts" "$M"
  done
  CTX=
  rm -rf "$T/r"
  new_repo "$T/r"
  put_std_doc
  rm "$R/go.mod"
  ln -s missing "$R/go.mod"
  run_at "$R"
  expect_fail "$NO_ROOT"
}

test_root_outside_repo_even_for_help() {
  mkdir -p "$T/outside/1/2/3/4"
  local args
  for args in -h --help -x -check ""; do
    CTX="args: $args"
    # shellcheck disable=SC2086
    run_at "$T/outside/1/2/3/4" $args
    expect_fail "$NO_ROOT"
  done
}

test_root_pwd_through_symlink() {
  new_repo "$T/real/repo"
  put_std_doc
  ln -s real/repo "$T/link"
  local logical=$T/link/web/src/api/dict.ts physical=$T/real/repo/web/src/api/dict.ts
  # PWD names the linked path: the walk climbs it and messages show it.
  local pwd
  for pwd in "$T/link/web" "$T/link/web/" "$T/link/./web"; do
    CTX="PWD=$pwd"
    run_pwd "$T/link/web" "$pwd"
    expect_status 0
    expect_stdout "generated: $logical 2 codes"
    expect_stderr
  done
  # A relative PWD, or none, leaves the system's answer.
  for pwd in "" web "web/"; do
    CTX="PWD=$pwd"
    run_pwd "$T/link/web" "$pwd"
    expect_status 0
    expect_stdout "generated: $physical 2 codes"
    expect_stderr
  done
  CTX="PWD unset"
  (cd "$T/link/web" && exec env -u PWD "$MARLIX") >"$T/out" 2>"$T/err" && status=0 || status=$?
  expect_status 0
  expect_stdout "generated: $physical 2 codes"
  expect_same_file "$T/std.ts" "$physical"
}

test_root_pwd_naming_another_directory_is_ignored() {
  new_repo "$T/other"
  put_std_doc
  new_repo "$T/r"
  put_std_doc
  run_pwd "$R/web" "$T/other/web"
  expect_generated 2
  expect_same_file "$T/std.ts" "$M"
  [[ ! -e $T/other/web/src/api/dict.ts ]]
}

test_root_trailing_slash_counts_twice() {
  new_repo "$T/r"
  put_std_doc
  mkdir -p "$R/a/b/c/d"
  run_pwd "$R/a/b/c" "$R/a/b/c/"
  expect_generated 2
  rm "$M"
  run_pwd "$R/a/b/c/d" "$R/a/b/c/d"
  expect_generated 2
  rm "$M"
  run_pwd "$R/a/b/c/d" "$R/a/b/c/d/"
  expect_fail "$NO_ROOT"
  expect_no_module
}

test_flags_help() {
  new_repo "$T/r"  # no api/openapi.yaml: help ends the run before any read
  local args
  for args in -h --help -help -h=x -help=x --help=1 "-check -h" "-h -x" "-h -check=yes"; do
    CTX="args: $args"
    # shellcheck disable=SC2086
    run_at "$R" $args
    expect_help
  done
  CTX=
  ls -A "$R/web/src/api" | cmp -s /dev/null -
}

test_flags_usage_names_program_as_invoked() {
  new_repo "$T/r"
  mkdir "$R/bin"
  ln -s "$MARLIX" "$R/bin/marlix"
  (cd "$R" && exec ./bin/marlix -h) >"$T/out" 2>"$T/err" && status=0 || status=$?
  expect_help ./bin/marlix
  (cd "$R/web" && exec ../bin/marlix -x) >"$T/out" 2>"$T/err" && status=0 || status=$?
  expect_usage_error "flag provided but not defined: -x" ../bin/marlix
  (cd "$R" && PATH=$R/bin:$PATH && exec marlix --help) >"$T/out" 2>"$T/err" &&
    status=0 || status=$?
  expect_help marlix
  run_at "$R" -help
  expect_help "$MARLIX"
}

test_flags_errors() {
  new_repo "$T/r"  # no api/openapi.yaml: errors end the run before any read
  bad() {
    local msg=$1
    shift
    CTX="args: $*"
    run_at "$R" "$@"
    expect_usage_error "$msg"
  }
  bad 'flag provided but not defined: -x' -x
  bad 'flag provided but not defined: -x' -x=1
  bad 'flag provided but not defined: -x' --x=1
  bad 'flag provided but not defined: -checks' -checks
  bad 'flag provided but not defined: -Check' -Check
  bad 'flag provided but not defined: -x' -check -x
  bad 'flag provided but not defined: -x' -x -h
  bad 'invalid boolean value "yes" for -check: parse error' -check=yes
  bad 'invalid boolean value "" for -check: parse error' -check=
  bad 'invalid boolean value "no" for -check: parse error' --check=no
  bad 'invalid boolean value "a\"b\\" for -check: parse error' '-check=a"b\'
  bad 'invalid boolean value "\t" for -check: parse error' $'-check=\t'
  bad 'invalid boolean value "是" for -check: parse error' '-check=是'
  bad 'bad flag syntax: ---check' ---check
  bad 'bad flag syntax: -=x' -=x
  bad 'bad flag syntax: --=' --=
  bad 'bad flag syntax: -=' -check -=
}

test_flags_select_mode() {
  new_repo "$T/r"
  put_std_doc
  # Without dict.ts a check-mode run fails on the read, a write-mode run succeeds.
  local row mode
  local -a args
  for row in 'check|-check' 'check|--check' 'check|-check=true' 'check|-check=1' \
    'check|-check=t' 'check|-check=T' 'check|-check=TRUE' 'check|--check=True' \
    'check|-check false' 'check|-check=false -check' 'check|-check -- -x' \
    'write|' 'write|-check=false' 'write|-check=0' 'write|-check=f' 'write|-check=F' \
    'write|-check=FALSE' 'write|--check=False' 'write|foo -check' 'write|-- -check' \
    'write|- -check' "write|'' -check" 'write|-check -check=false' 'write|foo -x'; do
    CTX="args: ${row#*|}"
    mode=${row%%|*}
    eval "args=(${row#*|})"
    rm -f "$M"
    run_at "$R" "${args[@]}"
    if [[ $mode == check ]]; then
      expect_status 1
      expect_stdout
      grep -qxF "marlix: open $M: no such file or directory" "$T/err"
      expect_no_module
    else
      expect_status 0
      expect_stdout "generated: $M 2 codes"
      expect_same_file "$T/std.ts" "$M"
    fi
  done
}

# Arguments that are not read change nothing (status, output, module), but
# one line on standard error names them, before whatever the run prints
# there; a mistyped check or help names the option meant.
test_flags_ignored_arguments_are_named() {
  new_repo "$T/r"
  put_std_doc
  local row args_text note
  local -a args
  for row in 'check|已忽略参数 "check"(应为 -check)' \
    'help|已忽略参数 "help"(应为 -h)' \
    'foo -check|已忽略参数 "foo" "-check"' \
    '-- -check x|已忽略参数 "-check" "x"' \
    "-check=false '' -|已忽略参数 \"\" \"-\"" \
    "\$'a\\tb' 中|已忽略参数 \"a\\tb\" \"中\""; do
    args_text=${row%%|*}
    note=${row#*|}
    CTX="args: $args_text"
    eval "args=($args_text)"
    rm -f "$M"
    run_at "$R/web" "${args[@]}"
    expect_status 0
    expect_stdout "generated: $M 2 codes"
    expect_stderr "marlix: $note"
    expect_same_file "$T/std.ts" "$M"
  done
  # In check mode, the check runs as before: it passes, or fails with its
  # own message after the note.
  CTX="check mode"
  run_at "$R" -check check
  expect_status 0
  expect_stdout "check ok: $M"
  expect_stderr 'marlix: 已忽略参数 "check"(应为 -check)'
  echo "// edited" >>"$M"
  run_at "$R" -check help
  expect_status 1
  expect_stdout
  expect_stderr 'marlix: 已忽略参数 "help"(应为 -h)' "$MISMATCH"
  # Nothing ignored, nothing said: a lone "--", or a word after -h.
  CTX="nothing ignored"
  rm "$M"
  run_at "$R" --
  expect_generated 2
  run_at "$R" -h check
  expect_help
}

test_api_document_unreadable() {
  local kind
  for kind in missing directory api-is-file dangling-link; do
    CTX=$kind
    rm -rf "$T/r"
    new_repo "$T/r"
    local doc=$R/api/openapi.yaml want
    case $kind in
      missing) want="open $doc: no such file or directory" ;;
      directory) mkdir "$doc"; want="read $doc: is a directory" ;;
      api-is-file) rmdir "$R/api"; touch "$R/api"; want="open $doc: not a directory" ;;
      dangling-link) ln -s nowhere.yaml "$doc"; want="open $doc: no such file or directory" ;;
    esac
    run_at "$R/web"
    expect_fail "marlix: $want"
    expect_no_module
  done
}

test_write_needs_module_directory() {
  local kind want
  for kind in missing file; do
    CTX=$kind
    rm -rf "$T/r"
    new_repo "$T/r"
    put_std_doc
    rmdir "$R/web/src/api"
    case $kind in
      missing) want="open $M: no such file or directory" ;;
      file) touch "$R/web/src/api"; want="open $M: not a directory" ;;
    esac
    tree_state "$R" >"$T/before"
    run_at "$R"
    expect_fail "marlix: $want"
    tree_state "$R" >"$T/after"
    expect_same_file "$T/before" "$T/after" "repository listing"
  done
}

test_write_directory_at_module_path() {
  new_repo "$T/r"
  put_std_doc
  mkdir "$M"
  run_at "$R"
  expect_fail "marlix: open $M: is a directory"
  [[ -d $M && -z $(ls -A "$M") ]]
  expect_only_module
}

# ---------------------------------------------------------------------------
# Reading the dictionary

test_source_quoted_numeric_codes() {
  new_repo "$T/r"
  # Top-level keys of any scalar kind are fine; only the codes must be text.
  put_doc '200: ok' '1.50: x' '~: dropped' 'true: y' '"x-yav-dict":' \
    '  "10002": 二' "  '10001': 一" '  !!str 10003: 三' '  ? |-' '    10000' \
    '  : 零' '  E1: e'
  run_at "$R"
  expect_generated 5
  module_of 10000 零 10001 一 10002 二 10003 三 E1 e >"$T/want.ts"
  expect_same_file "$T/want.ts" "$M"
}

test_source_no_dictionary() {
  new_repo "$T/r"
  local -a docs=(
    $'x-yav-dict:\n  "10002": b\n  10001: a\n'
    $'x-yav-dict:\n  "E1": a\n  1.5: b\n'
    $'x-yav-dict:\n  "E1": a\n  true: b\n'
    $'x-yav-dict:\n  "E1": a\n  ~: b\n'
    $'x-yav-dict:\n  "E1": a\n  2024-01-02: b\n'
    $'x-yav-dict:\n  "E1": a\n  !x E2: b\n'
    $'x-yav-dict: {}\n'
    $'x-yav-dict:\n'
    $'x-yav-dict: ~\n'
    $'x-yav-dict: [E1, E2]\n'
    $'x-yav-dict:\n  - E1: a\n'
    $'x-yav-dict: E1\n'
    $'openapi: 3.0.3\npaths: {}\n'
    $'X-Yav-Dict:\n  "E1": a\n'
    $'x-yav-dict-v2:\n  "E1": a\n'
    ''
    $'\n  \n# only a comment\n\n'
    $'---\n'
    $'--- # empty\n...\n'
    $'~\n'
    $'null\n'
  )
  local doc
  for doc in "${docs[@]}"; do
    CTX="document: $(printf %q "$doc")"
    printf '%s' "$doc" >"$R/api/openapi.yaml"
    run_at "$R"
    expect_fail "$NO_DICT"
    expect_no_module
  done
}

test_source_duplicate_keys() {
  new_repo "$T/r"
  dup() {  # DOCUMENT ITEM...
    local doc=$1
    shift
    CTX="document: $(printf %q "$doc")"
    printf '%s' "$doc" >"$R/api/openapi.yaml"
    run_at "$R"
    expect_fail "marlix: yaml: unmarshal errors:" "${@/#/  }"
    expect_no_module
  }
  dup $'x-yav-dict:\n  "E1": a\n  "E1": b\n' \
    'line 3: mapping key "E1" already defined at line 2'
  # Quoting and tags do not make keys differ.
  dup $'x-yav-dict:\n  10001: a\n  "E2": c\n  \'10001\': b\n' \
    'line 4: mapping key "10001" already defined at line 2'
  dup $'x-yav-dict:\n  \'a"b\': a\n  "a\\"b": b\n' \
    'line 3: mapping key "a\"b" already defined at line 2'
  dup $'paths:\n  /users:\n    get: {}\n    get: {}\nx-yav-dict:\n  "E1": a\n' \
    'line 4: mapping key "get" already defined at line 3'
  dup $'openapi: 3.0.3\nopenapi: 3.1.0\nx-yav-dict:\n  "E1": a\n' \
    'line 2: mapping key "openapi" already defined at line 1'
  dup $'openapi: 3.0.3\npaths:\n  /a: {}\n  /a: {}\nx-yav-dict:\n  "E1": a\n  "E2": b\n  "E1": c\n  \'E2\': d\n' \
    'line 4: mapping key "/a" already defined at line 3' \
    'line 8: mapping key "E1" already defined at line 6' \
    'line 9: mapping key "E2" already defined at line 7'
  # Keys that differ in case are different keys.
  CTX=
  put_doc 'x-yav-dict:' '  "a": 小' '  "A": 大'
  run_at "$R"
  expect_generated 2
}

test_source_root_not_a_mapping() {
  new_repo "$T/r"
  local into='into map[string]interface {}'
  rootdoc() {  # DOCUMENT ITEM
    CTX="document: $(printf %q "$1")"
    printf '%s' "$1" >"$R/api/openapi.yaml"
    run_at "$R"
    expect_fail "marlix: yaml: unmarshal errors:" "  $2"
  }
  rootdoc $'- a\n- b\n' "line 1: cannot unmarshal !!seq $into"
  rootdoc $'# list\n\n- x-yav-dict\n' "line 3: cannot unmarshal !!seq $into"
  rootdoc $'[a, b]\n' "line 1: cannot unmarshal !!seq $into"
  rootdoc $'hello\n' "line 1: cannot unmarshal !!str \`hello\` $into"
  rootdoc $'abcdefghij\n' "line 1: cannot unmarshal !!str \`abcdefghij\` $into"
  rootdoc $'hello world!\n' "line 1: cannot unmarshal !!str \`hello w...\` $into"
  rootdoc $'\n\n42\n' "line 3: cannot unmarshal !!int \`42\` $into"
  rootdoc $'true\n' "line 1: cannot unmarshal !!bool \`true\` $into"
  # The cut counts bytes, even inside a character.
  rootdoc $'你好世界\n' "line 1: cannot unmarshal !!str \`你好"$'\xe4'"...\` $into"
}

test_source_yaml_directive() {
  new_repo "$T/r"
  local v
  for v in 1.2 1.0 2.0; do
    CTX="%YAML $v"
    put_doc "%YAML $v" '---' 'x-yav-dict:' '  "E1": 一'
    run_at "$R"
    expect_fail "marlix: yaml: found incompatible YAML document"
    expect_no_module
  done
  CTX="%YAML 1.1"
  put_doc '%YAML 1.1' '---' 'x-yav-dict:' '  "E1": 一'
  run_at "$R"
  expect_generated 1
}

test_source_only_first_document() {
  new_repo "$T/r"
  put_doc 'x-yav-dict:' '  "E2": 二' '  "E1": 一' '---' 'dup: 1' 'dup: 2' \
    'x-yav-dict: [not, this]' '---' '- a list' '---' '%bad'
  run_at "$R"
  expect_generated 2
  module_of E1 一 E2 二 >"$T/want.ts"
  expect_same_file "$T/want.ts" "$M"
}

test_source_syntax_errors() {
  new_repo "$T/r"
  put_doc 'x-yav-dict:' '  "E1": a' 'bad: b: c'
  run_at "$R"
  expect_fail "marlix: yaml: line 3: mapping values are not allowed in this context"
  expect_no_module
  printf 'x-yav-dict:\n\t"E1": a\n' >"$R/api/openapi.yaml"
  run_at "$R"
  expect_fail "marlix: yaml: line 2: found character that cannot start any token"
  # Undefined aliases, invalid UTF-8 and control characters are the
  # reader's problems too.
  local doc
  for doc in $'x-yav-dict:\n  "E1": *nowhere\n' $'x-yav-dict:\n  "E1": \xff\n' \
    $'x-yav-dict:\n  "E1": \xe4\xb8\n' $'\xef\xbb\xbfx-yav-dict:\n  "E1": \xc3\x28\n'; do
    CTX="document: $(printf %q "$doc")"
    printf '%s' "$doc" >"$R/api/openapi.yaml"
    run_at "$R"
    expect_yaml_error
    expect_no_module
  done
  for doc in $'x-yav-dict:\n  "E1": a\x01b\n' $'x-yav-dict:\n  "E1": a\x7fb\n' \
    $'x-yav-dict:\n  "E1": a\x1bb\n' $'# \x0c\nx-yav-dict:\n  "E1": a\n'; do
    CTX="document: $(printf %q "$doc")"
    printf '%s' "$doc" >"$R/api/openapi.yaml"
    run_at "$R"
    expect_yaml_error
    grep -q 'control characters are not allowed' "$T/err"
    expect_no_module
  done
}

test_source_explicit_tag_mismatch() {
  new_repo "$T/r"
  put_doc 'x-yav-dict:' '  "E1": !!int abc'
  run_at "$R"
  expect_fail 'marlix: yaml: cannot decode !!str `abc` as a !!int'
  put_doc 'x-yav-dict:' '  "E1": ok' 'other: !!bool yes'
  run_at "$R"
  expect_fail 'marlix: yaml: cannot decode !!str `yes` as a !!bool'
  expect_no_module
}

test_source_hostile_input() {
  new_repo "$T/r"
  # 20000 nested flow sequences.
  {
    printf 'x-yav-dict:\n  "E1": a\ndeep: '
    printf '%20000s' '' | tr ' ' '['
    printf '%20000s' '' | tr ' ' ']'
    printf '\n'
  } >"$R/api/openapi.yaml"
  run_at "$R"
  expect_yaml_error
  expect_no_module
  # A billion laughs, nine levels of ten aliases each, beside the dictionary
  # and inside it.
  local use i j
  for use in 'a: a' '"E2": *a9'; do
    CTX="bomb with $use"
    {
      printf 'a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n'
      for ((i = 1; i <= 9; i++)); do
        printf 'a%d: &a%d [*a%d' "$i" "$i" "$((i - 1))"
        for ((j = 1; j < 10; j++)); do printf ', *a%d' "$((i - 1))"; done
        printf ']\n'
      done
      printf 'x-yav-dict:\n  "E1": a\n  %s\n' "$use"
    } >"$R/api/openapi.yaml"
    (cd "$R" && exec timeout 120 "$MARLIX") >"$T/out" 2>"$T/err" && status=0 || status=$?
    expect_yaml_error
    expect_no_module
  done
}

test_source_anchors_and_merge_keys() {
  new_repo "$T/r"
  put_doc 'components:' '  base: &base' '    "E1": base one' '    "E2": base two' \
    '  more: &more' '    "E2": more two' '    "E3": more three' '    "E4": more four' \
    '  word: &word 你好' 'x-yav-dict:' '  "E1": explicit one' '  <<: [*base, *more]' \
    '  "E3": explicit three' '  "E5": *word' '  "E6": *base' '  "E7": {<<: *more, "E4": x}'
  run_at "$R"
  expect_generated 7
  module_of E1 'explicit one' E2 'base two' E3 'explicit three' E4 'more four' \
    E5 你好 E6 'map[E1:base one E2:base two]' E7 'map[E2:more two E3:more three E4:x]' \
    >"$T/want.ts"
  expect_same_file "$T/want.ts" "$M"
}

# Merged keys are keys of the mapping they are merged into: one that is not
# text refuses the dictionary as such an explicit key would, however it is
# merged, and leaves a committed module as it was in both modes.
test_source_merged_keys_must_be_text() {
  new_repo "$T/r"
  local src dict
  for src in '{10001: num}' '{~: none}' '{true: yes}' '{2024-01-02: day}' \
    '{1.5: f}' '{!!binary aGk=: hi, !!binary aG8=: ho}' '{!foo k: v}' \
    '{!!int 7: seven}'; do
    for dict in '{<<: *g, "E1": a}' '{"E1": a, <<: *g}' \
      '{<<: [{"E0": z}, *g], "E1": a}' '{<<: {<<: *g, "E2": b}, "E1": a}'; do
      CTX="$src merged as $dict"
      put_doc "g: &g $src" "x-yav-dict: $dict"
      printf 'committed\n' >"$M"
      run_at "$R"
      expect_fail "$NO_DICT"
      printf 'committed\n' >"$T/want.ts"
      expect_same_file "$T/want.ts" "$M"
      run_at "$R" -check
      expect_fail "$NO_DICT"
    done
  done
  # Text keys merge as they are: quoted, block, !!str, plain text.
  CTX="text keys"
  rm -f "$M"
  put_doc "g: &g {'10001': q, !!str 10002: s, plain: p}" \
    'x-yav-dict: {<<: *g, "E1": a}'
  run_at "$R"
  expect_generated 4
  module_of 10001 q 10002 s E1 a plain p >"$T/want.ts"
  expect_same_file "$T/want.ts" "$M"
  # Inside a value, a general source makes a general mapping, its keys
  # kept with their kinds.
  CTX="value mapping"
  put_doc 'g: &g {10001: num, ~: n}' 'x-yav-dict: {"E1": {<<: *g, a: b}}'
  run_at "$R"
  expect_generated 1
  module_of E1 'map[<nil>:n a:b 10001:num]' >"$T/want.ts"
  expect_same_file "$T/want.ts" "$M"
}

test_source_encodings() {
  new_repo "$T/r"
  printf 'x-yav-dict:\n  "YAV_OK": 成功\n  "YAV_EMOJI": "笑 😀"\n  "E\\u00e9": é\n' >"$T/doc.yaml"
  module_of Eé é YAV_EMOJI '笑 😀' YAV_OK 成功 >"$T/want.ts"
  local enc
  for enc in utf-8 utf-8-bom utf-16le utf-16be crlf; do
    CTX=$enc
    case $enc in
      utf-8) cp "$T/doc.yaml" "$R/api/openapi.yaml" ;;
      utf-8-bom) { printf '\xef\xbb\xbf'; cat "$T/doc.yaml"; } >"$R/api/openapi.yaml" ;;
      utf-16le) { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$T/doc.yaml"; } >"$R/api/openapi.yaml" ;;
      utf-16be) { printf '\xfe\xff'; iconv -f UTF-8 -t UTF-16BE "$T/doc.yaml"; } >"$R/api/openapi.yaml" ;;
      crlf) sed 's/$/\r/' "$T/doc.yaml" >"$R/api/openapi.yaml" ;;
    esac
    rm -f "$M"
    run_at "$R"
    expect_generated 3
    expect_same_file "$T/want.ts" "$M"
  done
}

# ---------------------------------------------------------------------------
# Module format

# Codes that differ only in how an escape would spell them stay distinct
# entries: the literal of a code stands for exactly the code.
test_module_distinct_codes_give_distinct_literals() {
  new_repo "$T/r"
  put_doc 'x-yav-dict:' "  \"a'b\": 1" "  \"a\\\\'b\": 2" '  "a\\b": 3' '  "a\\\\b": 4' \
    '  "E\n": 5' '  "E\\n": 6' '  "\u2028": 7' '  "\\u2028": 8' '  "\x01": 9' '  "\\x01": 10'
  run_at "$R"
  expect_generated 10
  cp "$M" "$T/got.ts"
  # Ten entry lines, no two alike.
  if [[ $(sed -n '6,15p' "$M" | sort -u | wc -l) != 10 ]]; then
    echo "    entry lines are not ten distinct lines:" >&2
    sed -n '6,16p' "$M" >&2
    return 1
  fi
}

# Keys of one mapping that order alike but are two entries (one instant
# written with Z and with +00:00, NaNs) show the same in every order they
# are written in.
test_module_entry_order_never_shows() {
  new_repo "$T/r"
  local order k
  local want_line='map[NaN:a NaN:b 2024-01-02 00:00:00 +0000 UTC:z 2024-01-02 00:00:00 +0000 +0000:o]'
  for order in zoab ozba baoz abzo; do
    CTX=$order
    local -a parts=()
    for ((k = 0; k < 4; k++)); do
      case ${order:k:1} in
        z) parts+=('2024-01-02: z') ;;
        o) parts+=('2024-01-02T00:00:00+00:00: o') ;;
        a) parts+=('.nan: a') ;;
        b) parts+=('.NaN: b') ;;
      esac
    done
    put_doc 'x-yav-dict:' "  E1: {${parts[0]}, ${parts[1]}, ${parts[2]}, ${parts[3]}}"
    (cd "$R" && TZ=Asia/Shanghai exec "$MARLIX") >"$T/out" 2>"$T/err" && status=0 || status=$?
    expect_generated 1
    module_of E1 "$want_line" >"$T/want.ts"
    expect_same_file "$T/want.ts" "$M"
  done
}

# The alias budget charges a date-time what it renders to, zone name and
# all: a zone abbreviation of 2,000 characters makes a small document of
# aliased date-times fail instead of writing 200 MB.
test_source_alias_budget_counts_zone_names() {
  new_repo "$T/r"
  local zone
  zone=$(printf 'A%.0s' {1..2000})
  put_doc 't: &t 2024-01-02T00:00:00+08:00' \
    'a: &a [*t, *t, *t, *t, *t, *t, *t, *t, *t, *t]' \
    'b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]' \
    'c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]' \
    'd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]' \
    'e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]' \
    'x-yav-dict: {E1: *e}'
  (cd "$R" && TZ="<$zone>-08" exec timeout 60 "$MARLIX") >"$T/out" 2>"$T/err" &&
    status=0 || status=$?
  expect_fail "marlix: yaml: line 6: document contains excessive aliasing"
  expect_no_module
  # Such a date-time renders whole.
  put_doc 't: &t 2024-01-02T00:00:00+08:00' 'x-yav-dict: {E1: [*t, *t]}'
  (cd "$R" && TZ="<$zone>-08" exec "$MARLIX") >"$T/out" 2>"$T/err" && status=0 || status=$?
  expect_generated 1
  module_of E1 "[2024-01-02 00:00:00 +0800 $zone 2024-01-02 00:00:00 +0800 $zone]" >"$T/want.ts"
  expect_same_file "$T/want.ts" "$M"
}

# A module larger than -check reads back (1 GiB) is refused before anything
# is written: 90 MiB of bytes that each escape to \ufffd, twice.
test_module_larger_than_check_reads() {
  new_repo "$T/r"
  {
    printf 'x-yav-dict:\n  E0: &a !!binary '
    (set +o pipefail; head -c $((90 << 20)) /dev/zero | tr '\0' '\200' | base64 -w0)
    printf '\n  E1: *a\n'
  } >"$R/api/openapi.yaml"
  local too_large="marlix: dict.ts 将超过 1 GiB,-check 无法读取:请缩小 x-yav-dict"
  run_at "$R"
  expect_fail "$too_large"
  expect_no_module
  printf 'committed\n' >"$M"
  run_at "$R" -check
  expect_fail "$too_large"
  printf 'committed\n' >"$T/want.ts"
  expect_same_file "$T/want.ts" "$M"
}

test_module_golden_with_escapes() {
  new_repo "$T/r"
  cat >"$R/api/openapi.yaml" <<'EOF'
openapi: 3.0.3
x-yav-dict:
  "q'code": 'it''s'
  "E2": 'C:\new'
  "E3": 'ends\'
  "E4": "a\nb"
  "E5": "x\u2028y\u2029z"
  "E6": "cr\rtab\tdel\x7fnul\0esc\x1b"
  "E7": say "hi"
  "E8": |
    line1
    line2
  "E9": "nel\Nend"
  "a\nb": line feed in the code
  'back\slash': 前 \ 后
EOF
  run_at "$R"
  expect_generated 11
  module_of \
    E2 'C:\\new' \
    E3 'ends\\' \
    E4 'a\nb' \
    E5 'x\u2028y\u2029z' \
    E6 $'cr\\rtab\tdel\\x7fnul\\x00esc\\x1b' \
    E7 'say "hi"' \
    E8 'line1\nline2\n' \
    E9 'nel\u0085end' \
    'a\nb' 'line feed in the code' \
    'back\\slash' '前 \\ 后' \
    "q\\'code" "it\\'s" >"$T/want.ts"
  expect_same_file "$T/want.ts" "$M"
  [[ $(wc -l <"$M") == 22 ]]
  # The literal text of the first entry, spelled out byte by byte.
  [[ $(sed -n 6p "$M") == "  'E2': 'C:\\\\new'," ]]
}

test_module_code_order() {
  new_repo "$T/r"
  put_doc 'x-yav-dict:' '  "中": t1' '  "😀": t2' '  "｡": t3' '  "é": t4' '  "a(": t5' \
    "  \"a'\": t6" '  "a": t7' '  "Z": t8' '  "E_x": t9' '  "E9": t10' '  "E10": t11' \
    '  "E1": t12' '  "B": t13' '  "A": t14' '  "1": t15' '  "01": t16'
  run_at "$R"
  expect_generated 16
  module_of 01 t16 1 t15 A t14 B t13 E1 t12 E10 t11 E9 t10 E_x t9 Z t8 a t7 \
    "a\\'" t6 'a(' t5 é t4 中 t1 ｡ t3 😀 t2 >"$T/want.ts"
  expect_same_file "$T/want.ts" "$M"
  # The order comes from the codes alone, not from the document.
  cp "$M" "$T/first.ts"
  put_doc 'x-yav-dict:' '  "01": t16' '  "1": t15' '  "A": t14' '  "B": t13' '  "E1": t12' \
    '  "E10": t11' '  "E9": t10' '  "E_x": t9' '  "Z": t8' '  "a": t7' "  \"a'\": t6" \
    '  "a(": t5' '  "é": t4' '  "｡": t3' '  "😀": t2' '  "中": t1'
  run_at "$R"
  expect_generated 16
  expect_same_file "$T/first.ts" "$M"
}

test_module_proto_code_stays_an_entry() {
  new_repo "$T/r"
  # A plain __proto__ key in an object literal would set the prototype.
  put_doc 'x-yav-dict:' '  "__proto__": 原型' '  "__proto__x": 普通' '  "_proto_": 也普通'
  run_at "$R"
  expect_generated 3
  {
    printf '%s\n' "${HEAD_LINES[@]}"
    printf '%s\n' "  ['__proto__']: '原型'," "  '__proto__x': '普通'," "  '_proto_': '也普通',"
    printf '%s\n' "${TAIL_LINES[@]}"
  } >"$T/want.ts"
  expect_same_file "$T/want.ts" "$M"
  run_at "$R" -check
  expect_check_ok
}

# Bytes that are not UTF-8 (from !!binary) are written as \ufffd, one per
# maximal ill-formed subpart, so the module stays UTF-8; a line separator
# that is well formed keeps its own escape.
test_module_ill_formed_utf8() {
  new_repo "$T/r"
  # FF; E9 94 cut short; E2 80 A8 (U+2028); ED A0 80 (a surrogate: three);
  # C3 then a quote; F0 9F 98 then a whole F0 9F 98 80.
  put_doc 'x-yav-dict:' '  "E1": !!binary /w==' '  "E2": !!binary 6ZQ=' '  "E3": !!binary 4oCo' \
    '  "E4": !!binary 7aCA' '  "E5": [!!binary wyc=, ok]' '  "E6": !!binary 8J+Y8J+YgA=='
  run_at "$R"
  expect_generated 6
  module_of E1 '\ufffd' E2 '\ufffd' E3 '\u2028' E4 '\ufffd\ufffd\ufffd' \
    E5 "[\\ufffd\\' ok]" E6 '\ufffd😀' >"$T/want.ts"
  expect_same_file "$T/want.ts" "$M"
  iconv -f UTF-8 -t UTF-8 "$M" >/dev/null
  run_at "$R" -check
  expect_check_ok
}

test_module_display_texts() {
  new_repo "$T/r"
  local -a rows=(  # plain YAML value, display text
    yes yes on on no no off off y y True true TRUE true false false FALSE false
    '~' '<nil>' null '<nil>' Null '<nil>' '' '<nil>' nULL nULL NaN NaN
    1_000 1000 0x1F 31 0777 511 0o17 15 0b101 5 0b-101 -5 -0x10 -16 +12 12 -42 -42
    0 0 08 8 09 9 1.50 1.5 1e6 1e+06 1e400 1e400 12abc 12abc .5 0.5 -.5 -0.5
    .inf +Inf -.Inf -Inf +.INF +Inf .nan NaN 0.0001 0.0001 0.00001 1e-05
    100000.0 100000 999999.0 999999 1234567.0 1.234567e+06 1.5e-7 1.5e-07 1e100 1e+100
    -0.0 -0 0.1 0.1 3.0 3
    9223372036854775807 9223372036854775807 9223372036854775808 9223372036854775808
    18446744073709551615 18446744073709551615
    18446744073709551616 1.8446744073709552e+19 -9223372036854775809 -9.223372036854776e+18
    0x10000000000000000 0x10000000000000000
    "'1.50'" 1.50 '"yes"' yes "'~'" '~' '"0x1F"' 0x1F
    2024-01-02 '2024-01-02 00:00:00 +0000 UTC' '"2024-01-02"' 2024-01-02
    2024-1-2 '2024-01-02 00:00:00 +0000 UTC'
    2024-01-02T03:04:05Z '2024-01-02 03:04:05 +0000 UTC'
    2024-01-02t03:04:05.120Z '2024-01-02 03:04:05.12 +0000 UTC'
    2024-01-02T03:04:05.000000001Z '2024-01-02 03:04:05.000000001 +0000 UTC'
    '2024-01-02 03:04:05' '2024-01-02 03:04:05 +0000 UTC'
    2024-01-02T03:04:05 2024-01-02T03:04:05
    '[a, 1, ~]' '[a 1 <nil>]' '{b: 1, a: x}' 'map[a:x b:1]' '[]' '[]' '{}' 'map[]'
    '[[x, y], {k: v}, "a b"]' '[[x y] map[k:v] a b]'
    '{2: i, b: s, ~: n, 1.5: f, true: t, 0.5: g, -3: m}' 'map[<nil>:n b:s -3:m 2:i 0.5:g 1.5:f true:t]'
    '!!str 123' 123 '!!float 1' 1 '!!int "7"' 7 '!!bool true' true '!!null ~' '<nil>'
    '!!binary aGVsbG8=' hello '!custom raw' raw '!!timestamp 2024-01-02' '2024-01-02 00:00:00 +0000 UTC'
  )
  local i code
  local -a want=()
  {
    echo 'x-yav-dict:'
    for ((i = 0; i < ${#rows[@]}; i += 2)); do
      printf '  "V%03d": %s\n' $((i / 2)) "${rows[i]}"
    done
  } >"$R/api/openapi.yaml"
  for ((i = 0; i < ${#rows[@]}; i += 2)); do
    printf -v code 'V%03d' $((i / 2))
    want+=("$code" "${rows[i + 1]}")
  done
  module_of "${want[@]}" >"$T/want.ts"
  run_at "$R"
  expect_generated $((${#rows[@]} / 2))
  expect_same_file "$T/want.ts" "$M"
}

test_module_time_zones() {
  new_repo "$T/r"
  zone() {  # TZ VALUE DISPLAY
    CTX="TZ=$1 $2"
    put_doc 'x-yav-dict:' "  \"T\": $2"
    (cd "$R" && TZ=$1 exec "$MARLIX") >"$T/out" 2>"$T/err" && status=0 || status=$?
    expect_generated 1
    module_of T "$3" >"$T/want.ts"
    expect_same_file "$T/want.ts" "$M"
  }
  zone Asia/Shanghai 2024-01-02T03:04:05+08:00 '2024-01-02 03:04:05 +0800 CST'
  zone UTC 2024-01-02T03:04:05+08:00 '2024-01-02 03:04:05 +0800 +0800'
  zone UTC 2024-01-02T03:04:05+00:00 '2024-01-02 03:04:05 +0000 UTC'
  zone Asia/Shanghai 2024-01-02T03:04:05+00:00 '2024-01-02 03:04:05 +0000 +0000'
  zone Asia/Shanghai 2024-01-02T03:04:05Z '2024-01-02 03:04:05 +0000 UTC'
  zone Asia/Shanghai 2024-01-02 '2024-01-02 00:00:00 +0000 UTC'
  zone Asia/Shanghai '2024-01-02 03:04:05' '2024-01-02 03:04:05 +0000 UTC'
  zone America/New_York 2024-01-02T03:04:05-05:00 '2024-01-02 03:04:05 -0500 EST'
  zone America/New_York 2024-07-02T03:04:05-04:00 '2024-07-02 03:04:05 -0400 EDT'
  zone America/New_York 2024-07-02T03:04:05-05:00 '2024-07-02 03:04:05 -0500 -0500'
  zone Asia/Kolkata 2024-01-02T03:04:05.5+05:30 '2024-01-02 03:04:05.5 +0530 IST'
  # The zone's offset at that instant: Shanghai kept summer time in 1988.
  zone Asia/Shanghai 1988-06-01T12:00:00+09:00 '1988-06-01 12:00:00 +0900 CDT'
  zone Asia/Shanghai 1988-06-01T12:00:00+08:00 '1988-06-01 12:00:00 +0800 +0800'
}

# ---------------------------------------------------------------------------
# Check mode

test_check_agrees() {
  new_repo "$T/r"
  put_std_doc
  cp "$T/std.ts" "$M"
  tree_state "$R" >"$T/before"
  run_at "$R/web" -check
  expect_check_ok
  tree_state "$R" >"$T/after"
  expect_same_file "$T/before" "$T/after" "repository listing"
  # A link at the module path is read through.
  mv "$M" "$R/web/real.ts"
  ln -s ../../real.ts "$M"
  run_at "$R" --check
  expect_check_ok
}

test_check_after_write() {
  new_repo "$T/r"
  cat >"$R/api/openapi.yaml" <<'EOF'
x-yav-dict:
  "Q": "it's C:\\dir\nnext"
  "D": 2024-01-02T03:04:05+08:00
  "L": [1, 1.50, yes]
EOF
  run_at "$R"
  expect_generated 3
  run_at "$R" -check
  expect_check_ok
  (cd "$R" && TZ=Asia/Shanghai exec "$MARLIX" -check) >"$T/out" 2>"$T/err" && status=0 || status=$?
  expect_fail "$MISMATCH"
}

test_check_mismatch() {
  new_repo "$T/r"
  put_std_doc
  local kind
  for kind in crlf no-final-lf extra-empty-line bom trailing-blank stale empty upper-case; do
    CTX=$kind
    case $kind in
      crlf) sed 's/$/\r/' "$T/std.ts" ;;
      no-final-lf) head -c -1 "$T/std.ts" ;;
      extra-empty-line) cat "$T/std.ts"; echo ;;
      bom) printf '\xef\xbb\xbf'; cat "$T/std.ts" ;;
      trailing-blank) sed '6s/$/ /' "$T/std.ts" ;;
      stale) module_of E1 一 ;;
      empty) : ;;
      upper-case) sed 's/yavText/YavText/' "$T/std.ts" ;;
    esac >"$T/variant"
    cp "$T/variant" "$M"
    tree_state "$R" >"$T/before"
    run_at "$R" -check
    expect_fail "$MISMATCH"
    tree_state "$R" >"$T/after"
    expect_same_file "$T/before" "$T/after" "repository listing"
    expect_same_file "$T/variant" "$M"
  done
}

# A module of several 64 KiB pieces, compared as it is rendered: a
# difference anywhere, at either end or on a piece's edge, is found, and a
# module that is a prefix of the file or the other way round differs.
test_check_mismatch_in_a_long_module() {
  new_repo "$T/r"
  local i args=()
  {
    echo 'x-yav-dict:'
    for ((i = 1000; i < 5000; i++)); do
      printf '  "C%d": 第%d号说明文字\n' "$i" "$i"
      args+=("C$i" "第${i}号说明文字")
    done
  } >"$R/api/openapi.yaml"
  module_of "${args[@]}" >"$T/long.ts"
  local size edge
  size=$(wc -c <"$T/long.ts")
  # Where the first piece of rendered lines ends: the end of the first line
  # that reaches 64 KiB.
  edge=$(LC_ALL=C awk '{ n += length($0) + 1 } n >= 65536 { print n; exit }' "$T/long.ts")
  cp "$T/long.ts" "$M"
  run_at "$R" -check
  expect_check_ok
  local at variant
  for variant in 0 65535 65536 $((edge - 1)) $edge $((size - 1)) \
    prefix-64k prefix-1 longer-1 longer-70000; do
    CTX=$variant
    case $variant in
      prefix-64k) head -c 65536 "$T/long.ts" ;;
      prefix-1) head -c -1 "$T/long.ts" ;;
      longer-1) cat "$T/long.ts"; printf x ;;
      longer-70000) cat "$T/long.ts"; head -c 70000 "$T/long.ts" ;;
      *)
        at=$variant
        head -c "$at" "$T/long.ts"
        printf X
        tail -c +$((at + 2)) "$T/long.ts"
        ;;
    esac >"$M"
    if [[ $variant != *-* ]] && [[ $(wc -c <"$M") != "$size" ]]; then
      echo "    the variant changed the size" >&2
      return 1
    fi
    run_at "$R" -check
    expect_fail "$MISMATCH"
  done
  CTX=
  run_at "$R"
  expect_generated 4000
  expect_same_file "$T/long.ts" "$M"
}

test_check_unreadable_module() {
  new_repo "$T/r"
  put_std_doc
  run_at "$R" -check
  expect_fail "marlix: open $M: no such file or directory"
  expect_no_module
  ln -s missing.ts "$M"
  run_at "$R" -check
  expect_fail "marlix: open $M: no such file or directory"
  rm "$M"
  mkdir "$M"
  tree_state "$R" >"$T/before"
  run_at "$R" -check
  expect_fail "marlix: read $M: is a directory"
  tree_state "$R" >"$T/after"
  expect_same_file "$T/before" "$T/after" "repository listing"
}

# A module that never ends is read no further than the bound on file size.
test_check_module_without_end() {
  new_repo "$T/r"
  put_std_doc
  ln -s /dev/zero "$M"
  (cd "$R" && exec timeout -s KILL 120 "$MARLIX" -check) >"$T/out" 2>"$T/err" &&
    status=0 || status=$?
  expect_fail "marlix: read $M: file too large"
  [[ -L $M ]]
}

test_check_reports_dictionary_first() {
  new_repo "$T/r"
  put_doc 'openapi: 3.0.3' 'x-yav-dict: {}'
  run_at "$R" -check
  expect_fail "$NO_DICT"
  put_doc 'x-yav-dict:' '  "E1": a' '  "E1": b'
  run_at "$R" -check
  expect_fail "marlix: yaml: unmarshal errors:" '  line 3: mapping key "E1" already defined at line 2'
  expect_no_module
}

# ---------------------------------------------------------------------------
# Writing the module

test_write_keeps_mode_of_existing_file() {
  new_repo "$T/r"
  put_std_doc
  local mode
  for mode in 600 444 755 640; do
    CTX="mode $mode"
    printf 'old\n' >"$M"
    chmod "$mode" "$M"
    run_at "$R"
    expect_generated 2
    expect_same_file "$T/std.ts" "$M"
    [[ $(stat -c %a "$M") == "$mode" ]]
    expect_only_module
  done
}

test_write_new_file_mode_follows_umask() {
  new_repo "$T/r"
  put_std_doc
  local row
  for row in 022:644 027:640 077:600 000:644 002:644; do
    CTX="umask ${row%:*}"
    rm -f "$M"
    (umask "${row%:*}" && cd "$R" && exec "$MARLIX") >"$T/out" 2>"$T/err" && status=0 || status=$?
    expect_generated 2
    expect_same_file "$T/std.ts" "$M"
    [[ $(stat -c %a "$M") == "${row#*:}" ]]
    expect_only_module
  done
}

# A link that stays inside the repository is followed: its target gets the
# module, the link stays. One that leads out of it is refused.
test_write_follows_symlink() {
  new_repo "$T/r"
  put_std_doc
  mkdir "$R/elsewhere"
  printf 'old\n' >"$R/elsewhere/dict.ts"
  chmod 640 "$R/elsewhere/dict.ts"
  ln -s ../../../elsewhere/dict.ts "$M"
  run_at "$R"
  expect_generated 2
  [[ -L $M && $(readlink "$M") == ../../../elsewhere/dict.ts ]]
  expect_same_file "$T/std.ts" "$R/elsewhere/dict.ts"
  [[ $(stat -c %a "$R/elsewhere/dict.ts") == 640 ]]
  [[ $(ls -A "$R/elsewhere") == dict.ts ]]
  expect_only_module
  mkdir "$T/outside"
  printf 'old\n' >"$T/outside/dict.ts"
  ln -sfn ../../../../outside/dict.ts "$M"
  run_at "$R"
  expect_fail "marlix: open $M: target is outside the repository"
  [[ $(cat "$T/outside/dict.ts") == old && $(ls -A "$T/outside") == dict.ts ]]
  expect_only_module
}

test_write_same_content_leaves_file_alone() {
  new_repo "$T/r"
  put_std_doc
  cp "$T/std.ts" "$M"
  touch -d @1000000000 "$M"
  local before
  before=$(stat -c '%i %Y %a' "$M")
  run_at "$R"
  expect_generated 2
  [[ $(stat -c '%i %Y %a' "$M") == "$before" ]]
  expect_same_file "$T/std.ts" "$M"
  expect_only_module
  # One byte different: rewritten.
  sed '6s/一/壹/' "$T/std.ts" >"$M"
  touch -d @1000000000 "$M"
  run_at "$R"
  expect_generated 2
  expect_same_file "$T/std.ts" "$M"
  [[ $(stat -c %Y "$M") != 1000000000 ]]
}

test_write_failure_keeps_old_file() {
  new_repo "$T/r"
  local i
  {
    echo 'x-yav-dict:'
    for ((i = 0; i < 300; i++)); do
      printf '  "YAV_E%03d": 这是一条足够长的错误提示文字,用来让生成的模块超过写入限制\n' "$i"
    done
  } >"$R/api/openapi.yaml"
  printf 'old module\n' >"$M"
  cp "$M" "$T/old.ts"
  # A file-size limit of 1 KiB stops the write part-way; marlix ignores
  # SIGXFSZ itself, so the write fails with EFBIG instead of killing it.
  (ulimit -f 1 && cd "$R" && exec "$MARLIX") >"$T/out" 2>"$T/err" &&
    status=0 || status=$?
  expect_fail "marlix: write $M: file too large"
  expect_same_file "$T/old.ts" "$M"
  expect_only_module
  # Without the limit the module is larger than 8 KiB.
  run_at "$R"
  expect_generated 300
  (($(stat -c %s "$M") > 8192))
}

# A device inside the repository is written through; /dev/full itself lies
# outside it and is refused.
test_write_device_full() {
  new_repo "$T/r"
  put_std_doc
  ln -s /dev/full "$M"
  run_at "$R"
  expect_fail "marlix: open $M: target is outside the repository"
  [[ -L $M && $(readlink "$M") == /dev/full ]]
  expect_only_module
  # Where the file system allows devices (no nodev mount).
  if mknod "$R/full" c 1 7 2>/dev/null && head -c 1 "$R/full" >/dev/null 2>&1; then
    ln -sfn ../../../full "$M"
    run_at "$R"
    expect_fail "marlix: write $M: no space left on device"
    [[ -L $M && -c $R/full ]]
    expect_only_module
  fi
}

# A FIFO at the module's path would block the run until another process
# opened it: both modes refuse it at once and leave it as it was.
test_module_fifo_refused() {
  new_repo "$T/r"
  put_std_doc
  mkfifo "$M"
  local mode
  for mode in write -check; do
    CTX=$mode
    if [[ $mode == write ]]; then
      (cd "$R" && exec timeout 60 "$MARLIX") >"$T/out" 2>"$T/err" && status=0 || status=$?
    else
      (cd "$R" && exec timeout 60 "$MARLIX" -check) >"$T/out" 2>"$T/err" && status=0 || status=$?
    fi
    expect_fail "marlix: open $M: is a named pipe"
    [[ -p $M ]]
    expect_only_module
  done
}

# put_big_doc N: a document of N codes with long texts (about 90 bytes of
# module per code).
put_big_doc() {
  awk -v n="$1" 'BEGIN {
    print "x-yav-dict:"
    for (i = 0; i < n; i++) printf "  \"YAV_E%07d\": 这是一条足够长的错误提示文字 %d\n", i, i
  }' >"$R/api/openapi.yaml"
}

# build_shim: compiles tests/fault_shim.c to $T/shim.so.
build_shim() {
  "${CC:-cc}" -shared -fPIC -o "$T/shim.so" "$TESTS_DIR/fault_shim.c" -ldl
}

# run_shimmed DIR VAR=VALUE... -- [ARG...]: runs marlix in DIR with the shim
# preloaded and the variables set; output in $T/out and $T/err. A sanitizer
# build accepts a library loaded before its runtime.
run_shimmed() {
  local dir=$1
  shift
  local vars=()
  while [[ $1 != -- ]]; do vars+=("$1"); shift; done
  shift
  (cd "$dir" && exec env LD_PRELOAD="$T/shim.so" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "${vars[@]}" "$MARLIX" "$@") >"$T/out" 2>"$T/err" && status=0 || status=$?
}

# interrupt_write SIGNAL PREFIX: runs marlix in $R in the background, with
# the default action for the interrupting signals (a background job starts
# with SIGINT ignored) and the shim holding the first write to a file named
# PREFIX*; sends SIGNAL once that write has begun and waits. Sets status
# (128 + the signal number when the run died of it: marlix itself exits
# only with 0, 1 or 2) and TEMPS_DURING, the temporaries seen meanwhile.
interrupt_write() {
  local sig=$1 prefix=$2 pid i
  rm -f "$T/ready"
  (cd "$R" && exec env --default-signal=INT,TERM,HUP LD_PRELOAD="$T/shim.so" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    SHIM_STALL_PREFIX="$prefix" SHIM_STALL_READY="$T/ready" \
    "$MARLIX") >"$T/out" 2>"$T/err" &
  pid=$!
  for ((i = 0; i < 3000; i++)); do [[ -e $T/ready ]] && break; sleep 0.01; done
  [[ -e $T/ready ]] || { kill -KILL "$pid"; echo "    the write never began" >&2; return 1; }
  TEMPS_DURING=$(cd "$R/web/src/api" && ls -A | grep -c '^\.dict\.ts\.tmp' || true)
  kill -s "$sig" "$pid"
  wait "$pid" && status=0 || status=$?
}

test_write_interrupted_removes_temporary() {
  new_repo "$T/r"
  put_big_doc 200000
  build_shim
  printf 'old module\n' >"$M"
  cp "$M" "$T/old.ts"
  local sig num
  for sig in INT TERM HUP; do
    CTX="SIG$sig"
    num=$(kill -l "$sig")
    interrupt_write "$sig" .dict.ts.tmp
    ((TEMPS_DURING == 1))
    expect_status $((128 + num))
    expect_stdout
    expect_stderr
    expect_same_file "$T/old.ts" "$M"
    expect_only_module
  done
}

# Rewriting in place (here: the directory refuses the temporary to the
# user), an interrupt waits until the file is whole: the run then dies of
# the signal with the new module complete.
test_write_interrupted_in_place_completes_first() {
  [[ $(id -u) == 0 ]] || return 0
  new_repo "$T/r"
  put_big_doc 100000
  build_shim
  chmod 755 "$T" "$(dirname "$T")"
  chmod 644 "$R/api/openapi.yaml"
  run_at "$R"
  cp "$M" "$T/new.ts"
  printf 'old module\n' >"$M"
  chown nobody "$M"
  chmod 755 "$R/web/src/api"
  mkdir -m 777 "$T/flag"
  (cd "$R" && exec env --default-signal=INT,TERM,HUP LD_PRELOAD="$T/shim.so" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    SHIM_STALL_PREFIX=dict.ts SHIM_STALL_READY="$T/flag/ready" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$MARLIX") >"$T/out" 2>"$T/err" &
  local pid=$! i
  for ((i = 0; i < 3000; i++)); do [[ -e $T/flag/ready ]] && break; sleep 0.01; done
  [[ -e $T/flag/ready ]]
  kill -s TERM "$pid"
  wait "$pid" && status=0 || status=$?
  expect_status $((128 + 15))
  expect_stderr
  expect_same_file "$T/new.ts" "$M"
  expect_only_module
}

# SIGXFSZ is the program's to ignore: past the file size limit the write
# fails and is reported, and the temporary goes.
test_write_past_file_size_limit() {
  new_repo "$T/r"
  put_big_doc 1000
  printf 'old module\n' >"$M"
  cp "$M" "$T/old.ts"
  (ulimit -f 16 && cd "$R" && exec "$MARLIX") >"$T/out" 2>"$T/err" && status=0 || status=$?
  expect_fail "marlix: write $M: file too large"
  expect_same_file "$T/old.ts" "$M"
  expect_only_module
}

# as_nobody ARG...: runs marlix in $R as the unprivileged user nobody.
as_nobody() {
  (cd "$R" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$MARLIX" "$@") \
    >"$T/out" 2>"$T/err" && status=0 || status=$?
}

# File and directory permissions, for a user who is not root (the suite runs
# as root, so marlix runs as nobody here). Never replace what the user may
# not write; write in place where only the directory says no.
test_write_permissions_of_another_user() {
  [[ $(id -u) == 0 ]] || return 0
  new_repo "$T/r"
  put_std_doc
  chmod 755 "$T" "$(dirname "$T")"
  local row dir_mode file_owner file_mode want before
  # directory mode : file owner : file mode : outcome
  for row in 777:root:644:denied 777:nobody:444:denied 755:root:644:denied \
    755:nobody:644:in-place 755:root:666:in-place 1777:root:666:in-place \
    777:root:666:in-place 755:none:-:denied-new 777:root:444:unchanged; do
    IFS=: read -r dir_mode file_owner file_mode want <<<"$row"
    CTX=$row
    chmod 755 "$R/web/src/api"
    rm -f "$M"
    if [[ $file_owner != none ]]; then
      if [[ $want == unchanged ]]; then cp "$T/std.ts" "$M"; else printf 'old\n' >"$M"; fi
      chown "$file_owner" "$M"
      chmod "$file_mode" "$M"
    fi
    chmod "$dir_mode" "$R/web/src/api"
    before=$(tree_state "$R/web")
    as_nobody
    case $want in
      denied)
        expect_fail "marlix: open $M: permission denied"
        [[ $(tree_state "$R/web") == "$before" ]]
        ;;
      denied-new)
        expect_fail "marlix: open $M: permission denied"
        expect_no_module
        [[ -z $(ls -A "$R/web/src/api") ]]
        ;;
      in-place)
        expect_generated 2
        expect_same_file "$T/std.ts" "$M"
        # The same file: inode, owner and mode are kept.
        [[ $(stat -c '%i %U %a' "$M") == "$(echo "$before" | awk '$1 == "src/api/dict.ts" { print $4 }') $file_owner $file_mode" ]]
        expect_only_module
        ;;
      unchanged)
        expect_generated 2
        [[ $(tree_state "$R/web") == "$before" ]]
        ;;
    esac
  done
}

# A module bind-mounted on its own, as a container mounts one file: the
# rename over it fails with EBUSY, so the file is rewritten in place. Shown
# with a real mount where this process may make one, and with a shim that
# makes rename fail so.
test_write_bind_mounted_module() {
  new_repo "$T/r"
  put_std_doc
  build_shim
  printf 'old\n' >"$M"
  local inode
  inode=$(stat -c %i "$M")
  run_shimmed "$R" SHIM_RENAME_ERRNO=16 --
  expect_generated 2
  expect_same_file "$T/std.ts" "$M"
  [[ $(stat -c %i "$M") == "$inode" ]]
  expect_only_module
  # A rename refused for a reason a write would meet too is reported (for
  # a new module, which every build writes through a temporary: where
  # attributes cannot be copied, an existing one is rewritten in place).
  rm "$M"
  run_shimmed "$R" SHIM_RENAME_ERRNO=5 --
  expect_fail "marlix: rename $M: input/output error"
  expect_no_module
  [[ -z $(ls -A "$R/web/src/api") ]]

  if unshare -m true 2>/dev/null; then
    CTX="real bind mount"
    printf 'old\n' >"$T/host.ts"
    printf 'old\n' >"$M"
    # A private mount namespace: the mount goes with the command.
    (cd "$R" && exec unshare -m sh -c 'mount --bind "$1" "$2" && exec "$3"' sh \
      "$T/host.ts" "$M" "$MARLIX") >"$T/out" 2>"$T/err" && status=0 || status=$?
    expect_generated 2
    expect_same_file "$T/std.ts" "$T/host.ts"
    expect_only_module
  fi
}

# A link to a file whose name leaves no room for the temporary's: written in
# place, the same file kept.
test_write_temporary_name_too_long() {
  new_repo "$T/r"
  put_std_doc
  local long
  long=$(printf 'n%.0s' {1..250}).ts
  mkdir "$R/elsewhere"
  printf 'old content, longer than the new one will be: %0200d\n' 0 >"$R/elsewhere/$long"
  ln -s "$R/elsewhere/$long" "$M"
  local inode
  inode=$(stat -c %i "$R/elsewhere/$long")
  run_at "$R"
  expect_generated 2
  expect_same_file "$T/std.ts" "$R/elsewhere/$long"
  [[ $(stat -c %i "$R/elsewhere/$long") == "$inode" ]]
  [[ $(ls -A "$R/elsewhere") == "$long" ]]
  # A new file there is created whole.
  rm "$R/elsewhere/$long"
  run_at "$R"
  expect_generated 2
  expect_same_file "$T/std.ts" "$R/elsewhere/$long"
}

# In place, the room for the new module is taken before the old one
# changes: a full disk (a small tmpfs, where this process may mount one)
# and the file size limit both fail with the old file as it was.
test_write_in_place_full_disk_keeps_old_file() {
  new_repo "$T/r"
  put_big_doc 3000
  local long
  long=$(printf 'n%.0s' {1..250}).ts
  mkdir "$R/small"
  printf 'old module\n' >"$R/small/$long"
  cp "$R/small/$long" "$T/old.ts"
  ln -s "$R/small/$long" "$M"
  (ulimit -f 16 && cd "$R" && exec "$MARLIX") >"$T/out" 2>"$T/err" && status=0 || status=$?
  expect_fail "marlix: write $M: file too large"
  expect_same_file "$T/old.ts" "$R/small/$long"
  [[ $(ls -A "$R/small") == "$long" ]]

  if unshare -m true 2>/dev/null; then
    CTX="full tmpfs"
    (cd "$R" && exec unshare -m sh -c '
      mount -t tmpfs -o size=64k tmpfs "$1" && cp "$2" "$1/$3" && "$4"
      status=$?; cmp -s "$2" "$1/$3" && echo same >&2; ls -A "$1" >&2; exit $status' sh \
      "$R/small" "$T/old.ts" "$long" "$MARLIX") >"$T/out" 2>"$T/err" && status=0 || status=$?
    expect_fail "marlix: write $M: no space left on device" same "$long"
  fi
}

# ---------------------------------------------------------------------------
# Standard descriptors

test_descriptors_closed() {
  new_repo "$T/r"
  put_std_doc
  # With stdout closed the success line must not end up in dict.ts.
  (cd "$R" && exec "$MARLIX" >&-) 2>"$T/err" && status=0 || status=$?
  expect_status 0
  expect_same_file "$T/std.ts" "$M"
  expect_only_module
  (cd "$R" && exec "$MARLIX" -check >&-) 2>"$T/err" && status=0 || status=$?
  expect_status 0
  rm "$M"
  (cd "$R" && exec "$MARLIX" <&- >&- 2>&-) && status=0 || status=$?
  expect_status 0
  expect_same_file "$T/std.ts" "$M"
  # Success lines that cannot be written change nothing: a full device, and
  # a pipe whose reader has gone (no death by SIGPIPE).
  rm "$M"
  (cd "$R" && exec "$MARLIX" >/dev/full) 2>"$T/err" && status=0 || status=$?
  expect_status 0
  expect_same_file "$T/std.ts" "$M"
  mkfifo "$T/pipe"
  exec {rw}<>"$T/pipe"
  exec {w}>"$T/pipe"
  exec {rw}<&-
  (cd "$R" && exec "$MARLIX" -check >&"$w") 2>"$T/err" && status=0 || status=$?
  exec {w}>&-
  expect_status 0
  expect_stderr
  # With stderr closed a failing run still ends with status 1 and the
  # message lands in no file.
  put_doc 'x-yav-dict: {}'
  cp "$T/std.ts" "$T/kept.ts"
  (cd "$R" && exec "$MARLIX" 2>&-) >"$T/out" && status=0 || status=$?
  expect_status 1
  expect_stdout
  (cd "$R" && exec "$MARLIX" -check 2>&- >&-) && status=0 || status=$?
  expect_status 1
  expect_same_file "$T/kept.ts" "$M"
  rm -r "$R/api"
  (cd "$R" && exec "$MARLIX" 2>&-) >"$T/out" && status=0 || status=$?
  expect_status 1
  expect_same_file "$T/kept.ts" "$M"
}

# ---------------------------------------------------------------------------
# Runner

absolute() { (cd "$(dirname "$1")" && printf '%s/%s\n' "$(pwd -P)" "$(basename "$1")"); }

if [[ ${1-} == --case ]]; then
  # One case: --case NAME BINARY DIR.
  MARLIX=$3
  T=$4
  export TZ=UTC LC_ALL=C PWD
  umask 022
  cd "$T"
  "$2"
  exit 0
fi

if (($# != 1)); then
  echo "usage: bash $0 /path/to/marlix" >&2
  exit 2
fi
MARLIX=$(absolute "$1")
SELF=$(absolute "$0")
if [[ ! -x $MARLIX ]]; then
  echo "cli_test.sh: no executable at $1" >&2
  exit 2
fi
TOP=$(mktemp -d)
TOP=$(cd "$TOP" && pwd -P)
trap 'rm -rf "$TOP"' EXIT
trap 'exit 130' INT TERM
passed=0
failed=0
for t in $(compgen -A function test_); do
  # CLI_TEST_SKIP: a regular expression of cases to leave out, for runs
  # through a wrapper (valgrind) that changes argv[0] or the descriptors,
  # and for builds (sanitizers) too slow for the largest document. With
  # CLI_TEST_PROGRAM set, the usage text names that program for "$MARLIX"
  # (the npm launcher names the command `marlix`, as it is typed).
  if [[ -n ${CLI_TEST_SKIP-} && $t =~ $CLI_TEST_SKIP ]]; then continue; fi
  mkdir "$TOP/$t"
  if bash "$SELF" --case "$t" "$MARLIX" "$TOP/$t" 2>"$TOP/log"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $t" >&2
    cat "$TOP/log" >&2
  fi
  rm -rf "${TOP:?}/$t"
done
echo "$passed passed, $failed failed"
exit $((failed > 0))
