#!/usr/bin/env bash
# Quick start: install what is missing, build, and run the till server on the
# embedded default (SQLite files in the work folder). Extra arguments go to the
# server, e.g. --headless or --cycles 3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
mkdir -p "$root/work"
cd "$root/work"
exec "$root/build/tillserver" --settings "$root/work/tillserver.ini" "$@"
