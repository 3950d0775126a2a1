#!/usr/bin/env bash
# Installs the named Debian packages that are not installed yet, and says
# which ones it installs. Nothing happens when all of them are present. A
# package of another architecture is named the Debian way, NAME:ARCH (e.g.
# libyaml-dev:arm64); its architecture is added to dpkg first (multiarch).
#
#   scripts/install-deps.sh PACKAGE...
set -euo pipefail

missing=()
foreign=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
    if [[ $pkg == *:* ]]; then
      foreign+=("${pkg#*:}")
    fi
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
if ! command -v apt-get >/dev/null; then
  echo "install-deps: not a Debian system; please install: ${missing[*]}" >&2
  exit 1
fi
sudo=()
if (($(id -u) != 0)); then
  sudo=(sudo)
fi
for arch in "${foreign[@]}"; do
  if [[ $arch != "$(dpkg --print-architecture)" ]] &&
    ! dpkg --print-foreign-architectures | grep -qxF "$arch"; then
    echo "install-deps: adding the architecture $arch"
    "${sudo[@]}" dpkg --add-architecture "$arch"
  fi
done
echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  "${missing[@]}"
