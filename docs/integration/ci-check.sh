#!/usr/bin/env bash
# CI step: fails when web/src/api/dict.ts is not what marlix generates from
# the x-yav-dict table of api/openapi.yaml, and shows the difference.
#
# Copy it into the repository (for example as scripts/ci-check-dict.sh) and
# run it from anywhere inside the work tree:
#
#   bash scripts/ci-check-dict.sh
#
# MARLIX names the binary when it is not `marlix` on PATH. On failure the
# work tree is left with the regenerated module, so the same command run
# locally leaves exactly the file to commit.
set -uo pipefail

marlix=${MARLIX:-marlix}

# The check's standard output goes straight through; its standard error is
# kept to tell a stale module from other failures.
{ errors=$("$marlix" -check 2>&1 1>&3 3>&-); } 3>&1 && exit 0
printf '%s\n' "$errors" >&2
case $errors in
  *"dict.ts 与 openapi.yaml x-yav-dict 不一致"*) ;;
  *) exit 1 ;; # a YAML or file error: the message above says what to fix
esac

echo "regenerating to show the difference:" >&2
if ! out=$("$marlix"); then
  exit 1
fi
echo "$out"
# "generated: <absolute path of dict.ts> <n> codes"
module=$(sed -n 's/^generated: \(.*\) [0-9][0-9]* codes$/\1/p' <<<"$out")

if git ls-files --error-unmatch -- "$module" >/dev/null 2>&1; then
  git --no-pager diff -- "$module"
else
  echo "$module is not tracked by git: generate it with marlix and commit it" >&2
fi
echo "web/src/api/dict.ts is out of date: run marlix (or go run ./tools/marlix) and commit the result" >&2
exit 1
