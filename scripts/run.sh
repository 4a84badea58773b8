#!/usr/bin/env bash
# Quick start: install what is missing, build, and run the till server on the
# embedded default (SQLite files in the work folder). When the work folder has
# no head office yet, a sample head office (and sample till work) is made first,
# so that the first run has triggers to handle. Extra arguments go to the
# server, e.g. --headless or --cycles 3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" server
work="$root/work"
mkdir -p "$work"
cd "$work"
if [ ! -e "$work/headoffice.db" ]; then
  # One line says what was made (or why nothing was, e.g. a SQL Server head office).
  "$root/build/tillserver" --settings "$work/tillserver.ini" --make-sample || true
fi
exec "$root/build/tillserver" --settings "$work/tillserver.ini" "$@"
