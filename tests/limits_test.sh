#!/usr/bin/env bash
# Hostile and broken input, end to end: every run must end with one of the
# tool's own outcomes (status 0, or status 1 with one "marlix: ..." message),
# never a signal, a hang or runaway memory. Inputs are generated here.
#
#   bash tests/limits_test.sh /path/to/marlix [write-path]
#
# With write-path, only the cases that need no memory cap run: those of the
# write path and of the rereads (see below).
set -Eeuo pipefail

BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PASS=0
FAIL=0

R=$WORK/repo
mkdir -p "$R/api" "$R/web/src/api"
: >"$R/go.mod"

# rep N TEXT: TEXT repeated N times.
rep() { (set +o pipefail; yes -- "$2" | head -n "$1" | tr -d '\n'); }
# lines N TEXT: N lines of TEXT.
lines() { (set +o pipefail; yes -- "$2" | head -n "$1"); }

# run_doc: runs marlix on the document in $R/api/openapi.yaml with a memory
# cap and a time limit, so that runaway growth fails the case instead of the
# machine. Every shape here ends in well under 2 s on a quiet machine; the
# limit is ten times that, as other builds may share the cores.
run_doc() {
  set +e
  (cd "$R" && ulimit -v 4000000 && exec timeout 20 "$BIN") >"$WORK/out" 2>"$WORK/err"
  STATUS=$?
  set -e
}

# expect NAME STATUS PATTERN: the last run ended with STATUS, nothing on
# standard output for a failure, and standard error holds exactly one
# "marlix: " message whose text matches the extended regular expression.
expect() {
  local name=$1 want=$2 pattern=$3 err
  err=$(cat "$WORK/err")
  if [[ $STATUS == "$want" && $err =~ $pattern && ($want == 0 || ! -s $WORK/out) ]]; then
    PASS=$((PASS + 1))
  else
    FAIL=$((FAIL + 1))
    echo "FAIL $name: status $STATUS (want $want)" >&2
    echo "  stderr: $(head -c 300 "$WORK/err")" >&2
  fi
}

doc() { printf '%s' "$1" >"$R/api/openapi.yaml"; }

# ---------------------------------------------------------------------------
# The write path, attacked: signals during the write, a rewrite in place cut
# short, a private module, links planted or committed, hard links, ACLs and
# attributes, characters that change what a reader sees. These need no
# memory cap, so they run in the sanitizer build too:
#
#   bash tests/limits_test.sh /path/to/marlix write-path
write_path_cases() {
  local S=$WORK/w
  mkdir -p "$S/flag"
  # The permission cases run marlix as nobody, who must reach the files and
  # leave the shim's flag.
  chmod 755 "$WORK" "$S"
  chmod 1777 "$S/flag"
  cc -shared -fPIC -o "$S/shim.so" "$HERE/fault_shim.c" -ldl
  # A sanitizer build must accept a library loaded before its runtime, and
  # leave the fatal signals to the program: with its own handlers it would
  # end a killed run with a report instead of the signal.
  local asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"
  local n=0 W M

  # fresh: a new repository $W with a two-code document; $M its module.
  fresh() {
    n=$((n + 1))
    W=$S/r$n
    M=$W/web/src/api/dict.ts
    mkdir -p "$W/api" "$W/web/src/api"
    : >"$W/go.mod"
    printf 'x-yav-dict:\n  E1: 一\n  E2: 二\n' >"$W/api/openapi.yaml"
    chmod -R a+rX "$W"
  }
  # skipped NAME: whether LIMITS_SKIP, a regular expression, names the case,
  # which is then not run: for builds where it cannot hold (the WebAssembly
  # build: tests/wasm_test.sh names them and why).
  skipped() { [[ -n ${LIMITS_SKIP-} && $1 =~ $LIMITS_SKIP ]]; }
  # fail NAME WHY; not counted for a case LIMITS_SKIP names.
  fail() {
    skipped "$1" && return 0
    FAIL=$((FAIL + 1))
    echo "FAIL $1: $2" >&2
  }
  # run_w [ARG...]: marlix in $W; STATUS, $WORK/out, $WORK/err.
  run_w() {
    set +e
    (cd "$W" && ASAN_OPTIONS=$asan exec "$BIN" "$@") >"$WORK/out" 2>"$WORK/err"
    STATUS=$?
    set -e
  }
  # stalled PREFIX SIG [RUNNER...]: starts marlix in $W in the background,
  # the shim holding the first write or fchown on a file named PREFIX* for
  # three seconds, every signal at its default action and no core dump;
  # runs the function in $ON_STALL, if any, once the hold begins, then
  # sends SIG and waits. STATUS is 128 + the signal when the run died of it.
  stalled() {
    local prefix=$1 sig=$2 pid i
    shift 2
    rm -f "$S/flag/ready"
    set +e
    (cd "$W" && ulimit -c 0 && exec env --default-signal LD_PRELOAD="$S/shim.so" \
      ASAN_OPTIONS="$asan" SHIM_STALL_PREFIX="$prefix" SHIM_STALL_READY="$S/flag/ready" \
      SHIM_STALL_SECONDS="${STALL_SECONDS:-3}" "$@" "$BIN") >"$WORK/out" 2>"$WORK/err" &
    pid=$!
    for ((i = 0; i < 3000; i++)); do [[ -e $S/flag/ready ]] && break; sleep 0.01; done
    if [[ ! -e $S/flag/ready ]]; then
      kill -KILL "$pid"
      wait "$pid" 2>/dev/null
      STATUS=never
      set -e
      return
    fi
    if [[ -n ${ON_STALL-} ]]; then "$ON_STALL"; fi
    kill -s "$sig" "$pid"
    wait "$pid" 2>/dev/null
    STATUS=$?
    set -e
  }
  # quiet_end NAME WANT: the run ended with status WANT and printed nothing.
  quiet_end() {
    if [[ $STATUS != "$2" || -s $WORK/out || -s $WORK/err ]]; then
      fail "$1" "status $STATUS (want $2), stdout $(head -c 100 "$WORK/out"), stderr $(head -c 200 "$WORK/err")"
    fi
  }
  # only_entries NAME ENTRY...: web/src/api holds exactly these names.
  only_entries() {
    local name=$1 got
    shift
    got=$(ls -A "$W/web/src/api" | paste -sd ' ')
    [[ $got == "$*" ]] || fail "$name" "web/src/api holds '$got', want '$*'"
  }
  # big_doc N: a document of N codes, about 90 bytes of module each.
  big_doc() {
    awk -v n="$1" 'BEGIN {
      print "x-yav-dict:"
      for (i = 0; i < n; i++) printf "  \"YAV_E%07d\": 这是一条足够长的错误提示文字 %d\n", i, i
    }' >"$W/api/openapi.yaml"
  }

  # 1. Every signal that ends the process and can be caught, sent while the
  # temporary is being written: the temporary goes, nothing else is
  # written, and the run dies of that signal.
  local sig num
  for sig in INT TERM HUP QUIT ALRM USR1 USR2 VTALRM PROF IO PWR TRAP ABRT SEGV BUS \
    FPE ILL SYS XCPU STKFLT RTMIN RTMAX; do
    skipped "SIG$sig during the write" && continue
    fresh
    num=$(kill -l "$sig")
    stalled .dict.ts.tmp "$sig"
    quiet_end "SIG$sig during the write" $((128 + num))
    only_entries "SIG$sig during the write"
  done

  # 2. A rewrite in place (here: nobody's module in a directory nobody may
  # not write, so no temporary can be made) that grows the file. Every
  # catchable signal waits until the module is whole; SIGKILL cannot wait,
  # but leaves no NUL bytes: the size is reserved without growing the file.
  if [[ $(id -u) == 0 ]]; then
    local sizeOld
    for sig in USR1 QUIT ALRM TERM KILL; do
      skipped "SIG$sig during a rewrite in place" && continue
      fresh
      big_doc 20000
      run_w
      cp "$M" "$S/new.ts"
      head -c 100000 "$S/new.ts" | tr '0-9' 'a-j' >"$M"
      cp "$M" "$S/old.ts"
      sizeOld=$(stat -c %s "$M")
      chown nobody "$M"
      chmod 755 "$W/web/src/api"
      num=$(kill -l "$sig")
      stalled dict.ts "$sig" setpriv --reuid=nobody --regid=nogroup --clear-groups
      local name="SIG$sig during a rewrite in place"
      if [[ $sig == KILL ]]; then
        [[ $STATUS == $((128 + num)) ]] || fail "$name" "status $STATUS"
        if [[ $(tr -d '\000' <"$M" | wc -c) != $(wc -c <"$M") ]]; then
          fail "$name" "dict.ts holds $(($(wc -c <"$M") - $(tr -d '\000' <"$M" | wc -c))) NUL bytes"
        fi
        # The old bytes, possibly the start of them already new: never
        # longer than the old file before the first new byte is written.
        (($(stat -c %s "$M") == sizeOld)) || fail "$name" "size $(stat -c %s "$M"), was $sizeOld"
      else
        quiet_end "$name" $((128 + num))
        cmp -s "$S/new.ts" "$M" || fail "$name" "dict.ts is not the whole new module"
      fi
      only_entries "$name" dict.ts
    done
  fi

  # 3. A private module stays private while it is replaced: nobody else can
  # open the replacement at any point (here: while it is being made, before
  # anything is written into it).
  if [[ $(id -u) == 0 ]]; then
    fresh
    printf 'old private module\n' >"$M"
    chmod 600 "$M"
    peek() {
      local f
      for f in "$W/web/src/api"/* "$W/web/src/api"/.[!.]*; do
        [[ -e $f ]] || continue
        if setpriv --reuid=nobody --regid=nogroup --clear-groups cat "$f" >/dev/null 2>&1; then
          fail "private module" "nobody could open ${f##*/} ($(stat -c %a "$f"))"
        fi
      done
    }
    ON_STALL=peek
    stalled .dict.ts.tmp:dict.ts CONT
    ON_STALL=
    [[ $STATUS == 0 ]] || fail "private module" "status $STATUS: $(head -c 200 "$WORK/err")"
    [[ $(stat -c %a "$M") == 600 ]] || fail "private module" "mode $(stat -c %a "$M")"
    only_entries "private module" dict.ts
  fi

  # 4. The links of /proc lead wherever a descriptor does: with standard
  # output a deleted file of the repository and the module a link to
  # /dev/stdout, the module is refused as outside the repository, nothing
  # is written and no file named after the deleted one appears.
  if ! skipped "module linked to a deleted standard output"; then
    fresh
    set +e
    (cd "$W" && exec 3>"$W/victim.out" && rm "$W/victim.out" &&
      ln -s /dev/stdout "$M" && ASAN_OPTIONS=$asan exec "$BIN" >&3) 2>"$WORK/err"
    STATUS=$?
    set -e
    [[ $STATUS == 1 && $(cat "$WORK/err") == "marlix: open $M: target is outside the repository" ]] ||
      fail "module linked to a deleted standard output" "status $STATUS: $(head -c 200 "$WORK/err")"
    [[ $(ls -A "$W" | tr '\n' ' ') == "api go.mod web " ]] ||
      fail "module linked to a deleted standard output" "the root holds $(ls -A "$W" | tr '\n' ' ')"
  fi
  # In a sticky, world-writable directory the kernel (fs.protected_symlinks)
  # refuses to follow a link another user planted there, root's run
  # included. Only where that protection is on.
  if [[ $(id -u) == 0 && $(cat /proc/sys/fs/protected_symlinks 2>/dev/null) == 1 ]]; then
    fresh
    printf 'secret\n' >"$W/secret"
    chmod 600 "$W/secret"
    chmod 1777 "$W/web/src/api"
    setpriv --reuid=nobody --regid=nogroup --clear-groups ln -s ../../../secret "$M"
    run_w
    [[ $STATUS == 1 && $(cat "$WORK/err") == "marlix: open $M: permission denied" ]] ||
      fail "link planted in a sticky directory" "status $STATUS: $(head -c 200 "$WORK/err")"
    [[ $(cat "$W/secret") == secret ]] || fail "link planted in a sticky directory" "secret changed"
  fi

  # 5. A committed link that leads out of the repository, or into .git, is
  # refused in write mode with nothing written; links, FIFOs and devices
  # inside it work, and -check still reads through any link.
  local row link want target
  mkdir -p "$S/home"
  for row in \
    "../../../.git/hooks/pre-commit:inside a .git directory:.git/hooks/pre-commit" \
    "../../../.git/hooks/post-merge:inside a .git directory:" \
    "../../../../outside.ts:outside the repository:" \
    "@S/home/.bashrc:outside the repository:" \
    "@W/.git/config:inside a .git directory:" \
    "/dev/null:outside the repository:" \
    "../../../sub/.git/x:inside a .git directory:"; do
    IFS=: read -r link want target <<<"$row"
    fresh
    mkdir -p "$W/.git/hooks" "$W/sub/.git"
    printf '#!/bin/sh\nexit 0\n' >"$W/.git/hooks/pre-commit"
    chmod 755 "$W/.git/hooks/pre-commit"
    printf '[core]\n' >"$W/.git/config"
    printf 'export PATH\n' >"$S/home/.bashrc"
    rm -f "$S/outside.ts"
    link=${link/@S/$S}
    link=${link/@W/$W}
    ln -s "$link" "$M"
    local before
    before=$( (cd "$W" && find . -printf '%p %s %m %i\n' | sort; cat "$S/home/.bashrc") | md5sum)
    run_w
    if [[ $STATUS != 1 || $(cat "$WORK/err") != "marlix: open $M: target is $want" || -s $WORK/out ]]; then
      fail "link to $link" "status $STATUS: $(head -c 200 "$WORK/err")"
    fi
    [[ $( (cd "$W" && find . -printf '%p %s %m %i\n' | sort; cat "$S/home/.bashrc") | md5sum) == "$before" ]] ||
      fail "link to $link" "the repository or ~/.bashrc changed"
    [[ ! -e $S/outside.ts ]] || fail "link to $link" "outside.ts was made"
    [[ -z $target || -x $W/$target ]] || fail "link to $link" "$target lost its exec bit"
  done
  # The repository's web/src a link to a directory outside it, the module
  # there up to date: still refused.
  fresh
  run_w
  mkdir "$S/elsewhere"
  mv "$W/web/src" "$S/elsewhere/src"
  ln -s "$S/elsewhere/src" "$W/web/src"
  run_w
  [[ $STATUS == 1 && $(cat "$WORK/err") == "marlix: open $M: target is outside the repository" ]] ||
    fail "web/src linked outside" "status $STATUS: $(head -c 200 "$WORK/err")"
  [[ $(ls -A "$S/elsewhere/src/api") == dict.ts ]] || fail "web/src linked outside" "something was written"
  # -check still reads through a link that leads out.
  run_w -check
  [[ $STATUS == 0 && $(cat "$WORK/out") == "check ok: $M" ]] ||
    fail "-check through a link out" "status $STATUS: $(head -c 200 "$WORK/err")"
  # Inside the repository: relative and absolute links, a link to a link,
  # a directory link.
  for row in rel abs chain dirlink; do
    fresh
    mkdir -p "$W/gen"
    case $row in
      rel) ln -s ../../../gen/dict.ts "$M" ;;
      abs) ln -s "$W/gen/dict.ts" "$M" ;;
      chain) ln -s ../../../gen/hop "$M" && ln -s dict.ts "$W/gen/hop" ;;
      dirlink) rmdir "$W/web/src/api" && ln -s ../../gen "$W/web/src/api" ;;
    esac
    run_w
    [[ $STATUS == 0 && $(sed -n 6p "$W/gen/dict.ts") == "  'E1': '一'," ]] ||
      fail "link inside the repository ($row)" "status $STATUS: $(head -c 200 "$WORK/err")"
    run_w -check
    [[ $STATUS == 0 ]] || fail "-check through a link inside ($row)" "$(head -c 200 "$WORK/err")"
  done

  # 5b. The root that the place is checked against is the root the paths
  # were joined from. With PWD=<A>/lnk/.., lnk leading into B, the root is
  # A by the textual walk (go.mod found through the link in B, the text
  # kept): A's own module is written, and a link in A that leads into B is
  # refused, B's file kept.
  fresh
  local B=$S/b$n
  mkdir -p "$B/sub"
  : >"$B/go.mod"
  ln -s "$B/sub" "$W/lnk"
  set +e
  (cd "$B" && PWD=$W/lnk/.. ASAN_OPTIONS=$asan exec "$BIN") >"$WORK/out" 2>"$WORK/err"
  STATUS=$?
  set -e
  [[ $STATUS == 0 && $(cat "$WORK/out") == "generated: $M 2 codes" && $(sed -n 6p "$M") == "  'E1': '一'," ]] ||
    fail "PWD through a link and back" "status $STATUS: $(head -c 200 "$WORK/err")"
  printf "B's own\n" >"$B/own.ts"
  ln -sf "$B/own.ts" "$M"
  set +e
  (cd "$B" && PWD=$W/lnk/.. ASAN_OPTIONS=$asan exec "$BIN") >"$WORK/out" 2>"$WORK/err"
  STATUS=$?
  set -e
  [[ $STATUS == 1 && $(cat "$WORK/err") == "marlix: open $M: target is outside the repository" ]] ||
    fail "PWD through a link and back, a link into B" "status $STATUS: $(head -c 200 "$WORK/err")"
  [[ $(cat "$B/own.ts") == "B's own" && $(ls -A "$B") == $'go.mod\nown.ts\nsub' ]] ||
    fail "PWD through a link and back, a link into B" "B changed: $(ls -A "$B" | paste -sd ' ')"

  # 5c. A FIFO or a socket as the module (there, or behind a link inside
  # the repository) or as the document: refused at once with one line, in
  # both modes, nothing read or written; no run waits for a reader or a
  # writer.
  local what at mode
  for row in fifo:module fifo:linked socket:module fifo:document socket:document; do
    IFS=: read -r what at <<<"$row"
    for mode in write -check; do
      fresh
      mkdir -p "$W/gen"
      local file=$M shown=$M
      case $at in
        linked) file=$W/gen/dict.ts && ln -s ../../../gen/dict.ts "$M" ;;
        document) file=$W/api/openapi.yaml shown=$file && rm "$file" ;;
      esac
      if [[ $what == fifo ]]; then
        mkfifo "$file"
      else
        python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$file"
      fi
      local kind="is a named pipe"
      [[ $what == fifo ]] || kind="is a socket"
      set +e
      if [[ $mode == write ]]; then
        (cd "$W" && ASAN_OPTIONS=$asan exec timeout 20 "$BIN") >"$WORK/out" 2>"$WORK/err"
      else
        (cd "$W" && ASAN_OPTIONS=$asan exec timeout 20 "$BIN" -check) >"$WORK/out" 2>"$WORK/err"
      fi
      STATUS=$?
      set -e
      [[ $STATUS == 1 && $(cat "$WORK/err") == "marlix: open $shown: $kind" && ! -s $WORK/out ]] ||
        fail "$what as the $at ($mode)" "status $STATUS: $(head -c 200 "$WORK/err")"
      if [[ $what == fifo ]]; then
        [[ -p $file ]] || fail "$what as the $at ($mode)" "the FIFO is gone"
      else
        [[ -S $file ]] || fail "$what as the $at ($mode)" "the socket is gone"
      fi
    done
  done

  # 5d. The place and the write are one walk: while another process swaps
  # web/src/api with a link out of the repository (renameat2 with
  # RENAME_EXCHANGE, as fast as it can), no run writes outside. RACE_RUNS
  # runs (200 unless set; the write path was proven with 2,000).
  fresh
  mkdir -p "$S/out$n"
  ln -s "$S/out$n" "$W/web/src/api.out"
  cc -O2 -o "$S/exchange_race" "$HERE/exchange_race.c"
  set +e
  ASAN_OPTIONS=$asan "$S/exchange_race" "$BIN" "$W" "$S/out$n" "${RACE_RUNS:-200}" >"$WORK/out" 2>"$WORK/err"
  STATUS=$?
  set -e
  if [[ $STATUS == 3 ]]; then
    echo "note: the exchange race is skipped: $(head -c 200 "$WORK/err")" >&2
  elif [[ $STATUS != 0 ]]; then
    fail "web/src/api swapped with a link out" "$(cat "$WORK/out") $(head -c 200 "$WORK/err")"
  fi

  # 6. What the module is, besides its bytes: a hard link, a POSIX ACL that
  # lets another user write it, user.* attributes. All three stay.
  fresh
  printf 'old\n' >"$M"
  ln "$M" "$W/web/dict-link.ts"
  run_w
  [[ $STATUS == 0 && $(sed -n 6p "$W/web/dict-link.ts") == "  'E1': '一'," ]] ||
    fail "hard link" "status $STATUS, the other link holds $(head -c 40 "$W/web/dict-link.ts")"
  [[ $(stat -c %h "$M") == 2 ]] || fail "hard link" "link count $(stat -c %h "$M")"
  fresh
  printf 'old\n' >"$M"
  if setfacl -m u:nobody:rw "$M" 2>/dev/null && setfattr -n user.owner -v web-team "$M" 2>/dev/null; then
    local acl
    acl=$(getfacl -cp "$M")
    run_w
    [[ $STATUS == 0 && $(sed -n 6p "$M") == "  'E1': '一'," ]] || fail "ACL and attributes" "status $STATUS"
    [[ $(getfacl -cp "$M") == "$acl" ]] || fail "ACL and attributes" "ACL now $(getfacl -cp "$M" | tr '\n' ' ')"
    [[ $(getfattr --only-values -n user.owner "$M" 2>/dev/null) == web-team ]] ||
      fail "ACL and attributes" "user.owner is gone"
    only_entries "ACL and attributes" dict.ts
    # A default ACL of the directory does not add one the module lacks.
    printf 'old\n' >"$M"
    setfacl -b "$M"
    setfacl -d -m u:nobody:rwx "$W/web/src/api"
    run_w
    [[ -z $(getfattr --absolute-names -m system.posix_acl_access "$M" 2>/dev/null) ]] ||
      fail "default ACL of the directory" "dict.ts took an ACL"
  fi

  # 6b. Writes that stop short, as a file system may write less than asked
  # (the shim lets each write and pwrite take at most 1000 bytes): a new
  # module, one replaced through the temporary, and a hard-linked one
  # rewritten in place, longer and shorter than before, all come out whole.
  fresh
  big_doc 3000
  run_w
  cp "$M" "$S/want.ts"
  local shape
  for shape in new replaced linked-longer linked-shorter; do
    rm -f "$M" "$W/web/linked.ts"
    case $shape in
      replaced) printf 'old\n' >"$M" ;;
      linked-longer) printf 'old\n' >"$M" && ln "$M" "$W/web/linked.ts" ;;
      linked-shorter) head -c 400000 /dev/zero | tr '\0' x >"$M" && ln "$M" "$W/web/linked.ts" ;;
    esac
    set +e
    (cd "$W" && ASAN_OPTIONS=$asan LD_PRELOAD="$S/shim.so" SHIM_SHORT_WRITE=1000 exec "$BIN") \
      >"$WORK/out" 2>"$WORK/err"
    STATUS=$?
    set -e
    [[ $STATUS == 0 ]] || fail "short writes ($shape)" "status $STATUS: $(head -c 200 "$WORK/err")"
    cmp -s "$S/want.ts" "$M" || fail "short writes ($shape)" "dict.ts is not the module"
    if [[ $shape == linked-* ]]; then
      cmp -s "$S/want.ts" "$W/web/linked.ts" || fail "short writes ($shape)" "the other link differs"
      [[ $(stat -c %h "$M") == 2 ]] || fail "short writes ($shape)" "link count $(stat -c %h "$M")"
    fi
  done

  # 6c. The temporary's mode while it is made: for the replacement of an
  # existing module, readable by the owner only until it has the module's
  # owner, attributes and mode; for a new module, 0644 less the umask from
  # the start. Builds that rewrite every existing module in place (no
  # extended-attribute calls) make no temporary for it.
  local mask umode want_new stalled_on
  for row in 022:644:644 027:640:644 077:600:600; do
    IFS=: read -r mask want_new umode <<<"$row"
    fresh
    printf 'old\n' >"$M"
    chmod "$umode" "$M"
    peek_mode() { stalled_on=$(cat "$S/flag/ready"); TEMP_MODE=$(stat -c %a "$W/web/src/api/$stalled_on"); }
    ON_STALL=peek_mode
    STALL_SECONDS=1 stalled .dict.ts.tmp:dict.ts CONT sh -c "umask $mask && exec \"\$0\" \"\$@\""
    ON_STALL=
    [[ $STATUS == 0 ]] || fail "the temporary's mode (umask $mask)" "status $STATUS: $(head -c 200 "$WORK/err")"
    if [[ $stalled_on == .dict.ts.tmp* && $TEMP_MODE != 600 ]]; then
      fail "the temporary's mode (umask $mask)" "a replacement made as $TEMP_MODE"
    fi
    [[ $(stat -c %a "$M") == "$umode" ]] || fail "the temporary's mode (umask $mask)" "module mode $(stat -c %a "$M")"
    rm "$M"
    ON_STALL=peek_mode
    STALL_SECONDS=1 stalled .dict.ts.tmp CONT sh -c "umask $mask && exec \"\$0\" \"\$@\""
    ON_STALL=
    [[ $STATUS == 0 && $TEMP_MODE == "$want_new" ]] ||
      fail "the temporary's mode (umask $mask, new module)" "status $STATUS, made as $TEMP_MODE"
    [[ $(stat -c %a "$M") == "$want_new" ]] || fail "the temporary's mode (umask $mask, new module)" "module mode $(stat -c %a "$M")"
    only_entries "the temporary's mode (umask $mask)" dict.ts
  done

  # 7. Characters that change what a terminal or a reviewer sees are
  # written as escapes, in codes and texts alike: C1 controls (NEL, CSI)
  # and the bidirectional formatting characters.
  fresh
  printf 'x-yav-dict:\n  "A\\u202eB": "x\\x85y\\x9b31mz"\n  E2: "\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069"\n' \
    >"$W/api/openapi.yaml"
  run_w
  [[ $STATUS == 0 ]] || fail "C1 and bidirectional characters" "status $STATUS: $(head -c 200 "$WORK/err")"
  [[ $(sed -n 6p "$M") == "  'A\\u202eB': 'x\\u0085y\\u009b31mz'," &&
    $(sed -n 7p "$M") == "  'E2': '\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069'," ]] ||
    fail "C1 and bidirectional characters" "module lines: $(sed -n 6,7p "$M" | od -c | head -5)"
  if LC_ALL=C grep -qP '\xc2[\x80-\x9f]|\xd8\x9c|\xe2\x80[\x8e\x8f\xaa-\xae]|\xe2\x81[\xa6-\xa9]' "$M"; then
    fail "C1 and bidirectional characters" "raw bytes in dict.ts"
  fi
}

# ---------------------------------------------------------------------------
# The document read twice or changed under the reader, and lines about the
# fast path's bound on a line; these need no memory cap either, so the
# sanitizer build runs them too, and its check of the events before a
# decline with them.
reread_cases() {
  local S=$WORK/reread
  mkdir -p "$S"
  cc -shared -fPIC -o "$S/shim.so" "$HERE/rewrite_shim.c" -ldl
  local asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
  # A document rewritten in place before the reader's second read: after
  # the fast path declined (a tab), or with nothing declined; either way the
  # bytes read come from two versions of the file.
  printf -- '- 1\n- 2\n- 3\n- 4\n- 5\n- 6\n' >"$S/new.yaml"
  local old
  for old in $'a: 1\nb: [x, y]\nc:\t3\nx-yav-dict: {E1: a}\n' \
    $'a: 1\nb: [x, y]\nc: 3\nx-yav-dict: {E1: a}\n'; do
    for mode in write -check; do
      doc "$old"
      rm -f "$R/web/src/api/dict.ts"
      [[ $mode == -check ]] && (cd "$R" && "$BIN" >/dev/null)
      set +e
      (cd "$R" && SHIM_REWRITE_AT=2 SHIM_REWRITE_FROM="$S/new.yaml" \
        LD_PRELOAD="$S/shim.so" ASAN_OPTIONS="$asan" \
        exec "$BIN" ${mode/write/}) >"$WORK/out" 2>"$WORK/err"
      STATUS=$?
      set -e
      expect "rewritten while read ($mode, $(printf %q "$old"))" 1 \
        "^marlix: read $R/api/openapi.yaml: file changed while it was read$"
      if [[ $mode == write && -e $R/web/src/api/dict.ts ]]; then
        FAIL=$((FAIL + 1))
        echo "FAIL rewritten while read: a module was written" >&2
      fi
    done
  done
  rm -f "$R/web/src/api/dict.ts"
  # Lines about the bound, 192 KiB, in a quoted value, a plain value and a
  # flow list, and a literal block about as long: the fast path transcribes
  # them or declines, the module is libyaml's either way.
  # Without a memory cap, which the sanitizers' shadow memory cannot live
  # with.
  run_uncapped() {
    set +e
    (cd "$R" && exec timeout 60 "$BIN") >"$WORK/out" 2>"$WORK/err"
    STATUS=$?
    set -e
  }
  local n text line
  for n in 196000 196608 196609 400000; do
    text=$(head -c "$n" /dev/zero | tr '\0' x)
    for line in "E1: \"$text\"" "E1: $text" "E2: [$text, y]"; do
      printf 'a: 1\nx-yav-dict:\n  %s\n  E3: z\n' "$line" >"$R/api/openapi.yaml"
      run_uncapped
      expect "a line of $n bytes (${line:0:5})" 0 "^$"
      [[ $(sed -n 6p "$R/web/src/api/dict.ts" | wc -c) -gt $n ]] ||
        { FAIL=$((FAIL + 1)); echo "FAIL a line of $n bytes (${line:0:5}): module" >&2; }
    done
    { printf 'x-yav-dict:\n  E1: |\n'; head -c "$n" /dev/zero | tr '\0' x | fold -w 70 | sed 's/^/    /'; printf '  E2: z\n'; } \
      >"$R/api/openapi.yaml"
    run_uncapped
    expect "a literal block of $n bytes" 0 "^$"
  done
  rm -f "$R/web/src/api/dict.ts"
}

if [[ ${2-} == write-path ]]; then
  write_path_cases
  reread_cases
  echo "write path: $FAIL failed"
  ((FAIL == 0))
  exit
fi


yaml_fail() { # NAME DOC [PATTERN]
  doc "$2"
  run_doc
  expect "$1" 1 "^marlix: yaml: ${3-}"
}

N=10001
# Nesting, in flow and block style, in lists and maps, in keys and values.
# Flow collections stop at 64 levels: the parser's work per token grows
# with the open flow levels.
F=65
yaml_fail "flow lists in a value" "x-yav-dict: {a: $(rep $F '[')$(rep $F ']')}"$'\n' \
  "line 1: exceeded max flow depth of 64$"
yaml_fail "flow maps in a value" "a: $(rep $F '{a: ')1$(rep $F '}')"$'\n' \
  "line 1: exceeded max flow depth of 64$"
yaml_fail "flow lists in a key" "? $(rep $F '[')$(rep $F ']')"$'\n: 1\n' \
  "line 1: exceeded max flow depth of 64$"
yaml_fail "flow maps in a key" "$(rep $F '{? ')a$(rep $F '}'): 1"$'\n' \
  "line 1: exceeded max flow depth of 64$"
yaml_fail "flow depth 9000, 1.8 MB" "a: $(rep 9000 '[')$(rep 200 "$(rep 9000 '1,')")$(rep 9000 ']')"$'\n' \
  "line 1: exceeded max flow depth of 64$"
yaml_fail "flow past the limit on line 3" "a:"$'\n'"  $(rep 50 '[')"$'\n'"  $(rep 15 '{a: ')1$(rep 15 '}')$(rep 50 ']')"$'\n' \
  "line 3: exceeded max flow depth of 64$"
# At the limit, 5 MB of tokens inside 64 open flow levels decode.
{
  printf 'a: %s' "$(rep 64 '[')"
  rep 2600000 '1,'
  printf '1%s\nx-yav-dict: {E1: %s1%s}\n' "$(rep 64 ']')" "$(rep 63 '[')" "$(rep 63 ']')"
} >"$R/api/openapi.yaml"
run_doc
expect "5 MB at flow depth 64" 0 "^$"
yaml_fail "block lists" "$(rep $N '- ')a"$'\n' "line 1: exceeded max depth of 10000$"
awk -v n=$N 'BEGIN { for (i = 0; i < n; i++) printf "%*sk:\n", i, "" }' >"$R/api/openapi.yaml"
run_doc
expect "block maps" 1 "^marlix: yaml: line 10001: exceeded max depth of 10000$"
yaml_fail "block complex keys" "$(rep $N '? ')a"$'\n' "line 1: exceeded max depth of 10000$"

# Alias bombs: nine levels of ten aliases each.
laughs='a0: &a0 lol'$'\n'
for i in 1 2 3 4 5 6 7 8 9; do
  laughs+="a$i: &a$i [$(rep 9 "*a$((i - 1)), ")*a$((i - 1))]"$'\n'
done
yaml_fail "billion laughs elsewhere" "$laughs" "line [0-9]+: document contains excessive aliasing$"
yaml_fail "billion laughs in the dictionary" "${laughs}x-yav-dict: {E1: *a9}"$'\n' \
  "line [0-9]+: document contains excessive aliasing$"
maps='m0: &m0 {k: v}'$'\n'
for i in 1 2 3 4 5 6 7 8 9; do
  maps+="m$i: &m$i {<<: [$(rep 9 "*m$((i - 1)), ")*m$((i - 1))], k$i: [$(rep 9 "*m$((i - 1)), ")*m$((i - 1))]}"$'\n'
done
yaml_fail "merge bomb" "${maps}x-yav-dict: {E1: *m9}"$'\n' "line [0-9]+: document contains excessive aliasing$"
big="t: &t '$(rep 1048576 x)'"$'\nx-yav-dict:\n'
big+=$(seq 300 | sed 's/.*/  E&: *t/')$'\n'
yaml_fail "many codes naming one huge text" "$big" "line [0-9]+: document contains excessive aliasing$"

# Aliases are charged what they cost in the module: an empty item renders
# as "<nil>" and a blank, a text byte as up to six bytes.
{
  printf 'l: &l\n'
  lines 100000 -
  printf 'x-yav-dict:\n'
  seq 600 | sed 's/.*/  E&: *l/'
} >"$R/api/openapi.yaml"
run_doc
expect "100,000 empty items as 600 code values" 1 \
  "^marlix: yaml: line [0-9]+: document contains excessive aliasing$"
{
  printf 'l: &l\n'
  lines 100000 -
  printf 'x-yav-dict:\n'
  seq 60 | sed 's/.*/  E&: *l/'
} >"$R/api/openapi.yaml"
run_doc
expect "100,000 empty items as 60 code values" 0 "^$"
if [[ $(grep -c "^  'E[0-9]*': '\[<nil> <nil> " "$R/web/src/api/dict.ts") != 60 ]]; then
  FAIL=$((FAIL + 1))
  echo "FAIL 100,000 empty items as 60 code values: module" >&2
fi
{
  printf 't: &t "%s"\n' "$(rep 1000000 '\x01')"
  printf 'x-yav-dict:\n'
  seq 20 | sed 's/.*/  E&: *t/'
} >"$R/api/openapi.yaml"
run_doc
expect "escaped text that grows sixfold" 1 \
  "^marlix: yaml: line [0-9]+: document contains excessive aliasing$"

# One key repeated: every pair is an item, but only the first thousand are
# listed, then their number; time and memory follow the number of keys.
dup_keys() { # NAME REPEATS
  { printf 'm:\n'; lines "$2" '  k: 1'; } >"$R/api/openapi.yaml"
  run_doc
  expect "$1" 1 "^marlix: yaml: unmarshal errors:"
  local more=$(($2 * ($2 - 1) / 2 - 1000))
  if [[ $(wc -l <"$WORK/err") != 1002 ]] ||
    [[ $(sed -n 2p "$WORK/err") != '  line 3: mapping key "k" already defined at line 2' ]] ||
    [[ $(sed -n 1001p "$WORK/err") != '  line 1002: mapping key "k" already defined at line 2' ]] ||
    [[ $(tail -n 1 "$WORK/err") != "  ... and $more more duplicate-key items" ]]; then
    FAIL=$((FAIL + 1))
    echo "FAIL $1: $(tail -n 1 "$WORK/err")" >&2
  fi
}
dup_keys "one key 1,200 times" 1200
dup_keys "one key 20,000 times" 20000
dup_keys "one key 500,000 times" 500000

# Anchors and merges used wrongly.
yaml_fail "undefined alias" $'x-yav-dict: {E1: *nope}\n' "line 1: unknown anchor 'nope' referenced$"
yaml_fail "alias inside its own anchor" $'a: &a {b: *a}\n' "line 1: anchor 'a' value contains itself$"
yaml_fail "merge of a scalar" $'s: &s x\nx-yav-dict: {<<: *s, E1: a}\n' \
  "line 2: map merge requires map or sequence of maps as the value$"
yaml_fail "merge of a list of lists" $'x-yav-dict: {<<: [[a]], E1: a}\n' \
  "line 1: map merge requires map or sequence of maps as the value$"
yaml_fail "a mapping as a key" $'x-yav-dict: {{a: 1}: b}\n' \
  "line 1: invalid map key: a list or mapping cannot be a key$"
yaml_fail "an alias to a list as a key" $'l: &l [1]\nx-yav-dict: {*l : b}\n' \
  "line 2: invalid map key: a list or mapping cannot be a key$"
doc $'a: &x one\nb: &x two\nx-yav-dict: {E1: *x}\n'
run_doc
expect "redefined anchor" 0 "^$"
grep -q "'E1': 'two'," "$R/web/src/api/dict.ts" || { FAIL=$((FAIL + 1)); echo "FAIL redefined anchor: module" >&2; }

# Floods: shapes that cost a naive table or parser time quadratic in their
# size (minutes, for these). Each must end within the bounds of run_hostile.
#
# run_hostile: run_doc with those bounds, 2 s of processor time and 200 MiB
# of address space; a run past them is killed and fails its case. Processor
# time, not elapsed time, so that a busy machine does not fail the case; the
# elapsed-time limit only ends a hang.
run_hostile() {
  set +e
  (cd "$R" && ulimit -v 204800 && ulimit -t 2 && exec timeout -s KILL 60 "$BIN") \
    >"$WORK/out" 2>"$WORK/err"
  STATUS=$?
  set -e
}

# generated NAME COUNT: the last run wrote a module of COUNT codes.
generated() {
  if [[ $(cat "$WORK/out") != "generated: $R/web/src/api/dict.ts $2 codes" ]] ||
    [[ $(wc -l <"$R/web/src/api/dict.ts") != $(($2 + 11)) ]]; then
    FAIL=$((FAIL + 1))
    echo "FAIL $1: $(head -c 200 "$WORK/out")" >&2
  fi
}

# Names that all share one value of the key index's former, unseeded hash;
# under a seeded hash they spread like any others.
python3 "$HERE/colliding_names.py" key 200000 >"$WORK/keys"
python3 "$HERE/colliding_names.py" alias 80000 >"$WORK/aliases"
{
  echo "m:"
  sed 's/.*/  &: 1/' "$WORK/keys"
  echo "x-yav-dict: {E1: a}"
} >"$R/api/openapi.yaml"
run_hostile
expect "200,000 colliding keys in one mapping" 0 "^$"
generated "200,000 colliding keys in one mapping" 1
{
  echo "x-yav-dict:"
  sed 's/.*/  &: t/' "$WORK/keys"
} >"$R/api/openapi.yaml"
run_hostile
expect "200,000 colliding codes" 0 "^$"
generated "200,000 colliding codes" 200000
{
  echo "b: &b {E0: base}"
  echo "x-yav-dict:"
  echo "  <<: *b"
  head -n 50000 "$WORK/keys" | sed 's/.*/  &: t/'
} >"$R/api/openapi.yaml"
run_hostile
expect "50,000 colliding codes after a merge" 0 "^$"
generated "50,000 colliding codes after a merge" 50001
grep -q "^  'E0': 'base',$" "$R/web/src/api/dict.ts" ||
  { FAIL=$((FAIL + 1)); echo "FAIL 50,000 colliding codes after a merge: merged code" >&2; }
# As anchor names, each aliased once as a key.
{
  echo "a:"
  awk '{ print "  - &" $0 " v" NR }' "$WORK/aliases"
  echo "m:"
  sed 's/.*/  *& : 1/' "$WORK/aliases"
  echo "x-yav-dict: {E1: a}"
} >"$R/api/openapi.yaml"
run_hostile
expect "80,000 colliding anchor names" 0 "^$"
generated "80,000 colliding anchor names" 1
rm -f "$R/web/src/api/dict.ts"

# libyaml checks each directive against all before it.
{
  awk 'BEGIN { for (i = 0; i < 80000; i++) printf "%%TAG !t%d! tag:e.com,2000:\n", i }'
  printf -- '---\nx-yav-dict: {E1: a}\n'
} >"$R/api/openapi.yaml"
run_hostile
expect "80,000 %TAG directives" 1 "^marlix: yaml: line 101: found more than 100 directives$"
[[ ! -e $R/web/src/api/dict.ts ]] ||
  { FAIL=$((FAIL + 1)); echo "FAIL 80,000 %TAG directives: a module was written" >&2; }

# Encodings.
yaml_fail "invalid UTF-8 at the start" $'\xffx-yav-dict: {E1: a}\n' "invalid leading UTF-8 octet$"
yaml_fail "invalid UTF-8 in the middle" $'x-yav-dict: {E1: a\xc3(}\n' "invalid trailing UTF-8 octet$"
yaml_fail "truncated UTF-8 at the end" $'x-yav-dict: {E1: a}\n\xe9\x94' "incomplete UTF-8 octet sequence$"
printf 'x-yav-dict: {E1: a\0b}\n' >"$R/api/openapi.yaml"
run_doc
expect "NUL byte" 1 "^marlix: yaml: control characters are not allowed$"
yaml_fail "lone surrogate escape" $'x-yav-dict: {E1: "\\ud800"}\n' \
  "line 1: found invalid Unicode character escape code$"
for bom in le be; do
  if [[ $bom == le ]]; then printf '\xff\xfe'; else printf '\xfe\xff'; fi >"$R/api/openapi.yaml"
  printf 'x-yav-dict: {E1: 错误}\n' | iconv -f UTF-8 -t "UTF-16${bom^^}" >>"$R/api/openapi.yaml"
  run_doc
  expect "UTF-16 ${bom^^} with BOM" 0 "^$"
  grep -q "'E1': '错误'," "$R/web/src/api/dict.ts" || { FAIL=$((FAIL + 1)); echo "FAIL UTF-16 $bom: module" >&2; }
done
{ printf '\xff\xfe'; printf 'x-yav-dict: {E1: a}\n' | iconv -f UTF-8 -t UTF-16LE | head -c 21; } >"$R/api/openapi.yaml"
run_doc
expect "odd-length UTF-16" 1 "^marlix: yaml: incomplete UTF-16 character$"

# Size: a 200 MB document with a million codes completes within a memory
# cap of four times its size (virtual memory, so the cap is a bound, not a
# measurement; the README gives the measured peak).
awk -v codes=1000000 -v ops=650000 'BEGIN {
  print "openapi: 3.0.3"
  print "info: {title: big, version: \"1\"}"
  print "paths:"
  for (i = 0; i < ops; i++) {
    printf "  /items/%d:\n    get:\n      operationId: getItem%d\n", i, i
    printf "      summary: \"Fetch item %d\"\n      description: |\n", i
    printf "        Returns the item with its owner and the audit trail.\n"
    printf "        Callers need the items:read scope.\n"
    printf "      responses:\n        \"200\": {description: ok}\n"
  }
  print "x-yav-dict:"
  for (i = codes - 1; i >= 0; i--) printf "  \"YAV_E%07d\": \"错误文本 %d\"\n", i, i
}' >"$R/api/openapi.yaml"
size=$(stat -c %s "$R/api/openapi.yaml")
set +e
(cd "$R" && ulimit -v $((size * 4 / 1024)) && exec "$BIN") >"$WORK/out" 2>"$WORK/err"
STATUS=$?
set -e
expect "200 MB document, a million codes" 0 "^$"
if [[ $(cat "$WORK/out") != "generated: $R/web/src/api/dict.ts 1000000 codes" ]] ||
  [[ $(sed -n 6p "$R/web/src/api/dict.ts") != "  'YAV_E0000000': '错误文本 0'," ]] ||
  [[ $(wc -l <"$R/web/src/api/dict.ts") != 1000011 ]]; then
  FAIL=$((FAIL + 1))
  echo "FAIL 200 MB document: $(cat "$WORK/out")" >&2
fi
rm -f "$R/api/openapi.yaml" "$R/web/src/api/dict.ts"

# Output that cannot be delivered does not change the outcome: with
# standard output full the module is still written and the run succeeds;
# with standard error full a failing run still ends with status 1 and
# writes nothing.
doc $'x-yav-dict: {E1: a}\n'
set +e
(cd "$R" && "$BIN" >/dev/full 2>"$WORK/err")
STATUS=$?
set -e
: >"$WORK/out"
expect "standard output full" 0 "^$"
[[ ! -s $WORK/err && $(sed -n 6p "$R/web/src/api/dict.ts") == "  'E1': 'a'," ]] ||
  { FAIL=$((FAIL + 1)); echo "FAIL standard output full: stderr or module" >&2; }
rm -f "$R/web/src/api/dict.ts"
doc $'x-yav-dict: {}\n'
set +e
(cd "$R" && "$BIN" >"$WORK/out" 2>/dev/full)
STATUS=$?
set -e
: >"$WORK/err"
expect "standard error full" 1 "^$"
[[ ! -e $R/web/src/api/dict.ts ]] ||
  { FAIL=$((FAIL + 1)); echo "FAIL standard error full: a module was written" >&2; }

# no_module NAME: the last run left no module and no temporary.
no_module() {
  if [[ -n $(ls -A "$R/web/src/api") ]]; then
    FAIL=$((FAIL + 1))
    echo "FAIL $1: web/src/api holds $(ls -A "$R/web/src/api" | tr '\n' ' ')" >&2
  fi
}

# Files without an end: no file is read past 1 GiB. A document of endless
# bytes fails, as too large or as the YAML it is not, and within bounds.
for dev in zero urandom; do
  ln -sf "/dev/$dev" "$R/api/openapi.yaml"
  set +e
  (cd "$R" && ulimit -v 4000000 && exec timeout -s KILL 120 "$BIN") >"$WORK/out" 2>"$WORK/err"
  STATUS=$?
  set -e
  expect "document linked to /dev/$dev" 1 \
    "^marlix: (read $R/api/openapi.yaml: file too large|yaml: [^$'\n']*)$"
  no_module "document linked to /dev/$dev"
  rm "$R/api/openapi.yaml"
done
doc $'x-yav-dict: {E1: a}\n'
ln -s /dev/zero "$R/web/src/api/dict.ts"
set +e
(cd "$R" && ulimit -v 4000000 && exec timeout -s KILL 120 "$BIN" -check) >"$WORK/out" 2>"$WORK/err"
STATUS=$?
set -e
expect "-check of a module linked to /dev/zero" 1 \
  "^marlix: read $R/web/src/api/dict.ts: file too large$"
rm "$R/web/src/api/dict.ts"

# Memory that runs out: a million codes under 150 MB of address space end
# with one "out of memory" line (libyaml's own says "yaml: out of memory")
# and nothing written; a decoder frugal enough to fit must then write the
# whole module.
awk 'BEGIN {
  print "x-yav-dict:"
  for (i = 0; i < 1000000; i++) printf "  \"YAV_E%07d\": \"错误文本 %d\"\n", i, i
}' >"$R/api/openapi.yaml"
for cap in 150000 60000; do
  set +e
  (cd "$R" && ulimit -v $cap && exec timeout -s KILL 120 "$BIN") >"$WORK/out" 2>"$WORK/err"
  STATUS=$?
  set -e
  if [[ $STATUS == 0 ]]; then
    expect "a million codes in $cap KB" 0 "^$"
    [[ $(wc -l <"$R/web/src/api/dict.ts") == 1000011 ]] ||
      { FAIL=$((FAIL + 1)); echo "FAIL a million codes in $cap KB: module" >&2; }
    rm "$R/web/src/api/dict.ts"
  else
    expect "a million codes in $cap KB" 1 "^marlix: (yaml: )?out of memory$"
    no_module "a million codes in $cap KB"
  fi
done

# Past the file size limit the write fails and says so (SIGXFSZ is
# ignored), and the temporary goes.
set +e
(cd "$R" && ulimit -f 1024 && exec "$BIN") >"$WORK/out" 2>"$WORK/err"
STATUS=$?
set -e
expect "module past the file size limit" 1 "^marlix: write $R/web/src/api/dict.ts: file too large$"
no_module "module past the file size limit"
rm -f "$R/api/openapi.yaml"

# Bytes that are not UTF-8, through !!binary in codes' texts and inside a
# list: the module stays UTF-8.
doc $'x-yav-dict:\n  E1: !!binary /w==\n  E2: !!binary 7aCA8JCAgMM=\n  E3: [!!binary gIA=]\n'
run_doc
expect "bytes that are not UTF-8" 0 "^$"
iconv -f UTF-8 -t UTF-8 "$R/web/src/api/dict.ts" >/dev/null 2>&1 &&
  grep -qF "  'E2': '\ufffd\ufffd\ufffd𐀀\ufffd'," "$R/web/src/api/dict.ts" ||
  { FAIL=$((FAIL + 1)); echo "FAIL bytes that are not UTF-8: module" >&2; }
rm -f "$R/web/src/api/dict.ts"

# The fast path on long lines: a flow sequence of a million items on one
# line and 60 MB of comment lines after the first key keep within 100 MB of
# address space, as libyaml alone does.
run_capped() {
  set +e
  (cd "$R" && ulimit -v 100000 && exec timeout -s KILL 120 "$BIN") >"$WORK/out" 2>"$WORK/err"
  STATUS=$?
  set -e
}
{ printf 'x-seq: ['; rep 999999 'a, '; printf 'a]\nx-yav-dict: {E1: a}\n'; } >"$R/api/openapi.yaml"
run_capped
expect "a flow sequence of a million items on one line" 0 "^$"
generated "a flow sequence of a million items on one line" 1
{
  printf 'openapi: 3.0.3\n'
  (set +o pipefail; yes '# a comment line of about sixty bytes, again and again' | head -n 1100000)
  printf 'x-yav-dict: {E1: a}\n'
} >"$R/api/openapi.yaml"
run_capped
expect "60 MB of comment lines" 0 "^$"
generated "60 MB of comment lines" 1
# Lines past the bound a line once had, with more than one read of them:
# libyaml's outcome, within the bounds of the other floods.
for n in 33254432 34603008; do
  { printf 'x-yav-dict:\n  E1: "'; head -c "$n" /dev/zero | tr '\0' x; printf '"\n'; } >"$R/api/openapi.yaml"
  run_doc
  expect "a line of $n bytes" 0 "^$"
  generated "a line of $n bytes" 1
done
rm -f "$R/api/openapi.yaml" "$R/web/src/api/dict.ts"

reread_cases
write_path_cases
echo "$PASS passed, $FAIL failed"
((FAIL == 0))
