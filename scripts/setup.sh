#!/usr/bin/env bash
# Installs what building and running the till server needs, when it is missing
# (Debian 12); `setup.sh --tests` adds what the test suite needs.
# Safe to run again; works as root or through sudo. Without either, it names
# the missing packages and how to install them, and stops (exit code 1).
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
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup.sh: missing packages: ${missing[*]}" >&2
      echo "There is no sudo: install them as root (su -), then run this again:" >&2
      echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
