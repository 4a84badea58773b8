#!/usr/bin/env bash
# Installs what building and running the till server needs, when it is missing
# (Debian 12); `setup.sh --tests` adds what the test suite needs.
# Safe to run again; works as root or through sudo.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config
          qt6-base-dev libqt6sql6-sqlite libsqlite3-dev libqt6sql6-odbc libgl-dev
          unixodbc-dev tdsodbc)
if [ "${1:-}" = --tests ]; then
  # xvfb: a bare virtual display for the test of the window's start.
  packages+=(libgtest-dev libbenchmark-dev xvfb)
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
