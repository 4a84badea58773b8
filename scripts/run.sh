#!/usr/bin/env bash
# Quick start: install what is missing, build, and run the till server on the
# embedded default (SQLite files in the work folder), its settings file copied
# from the example when the work folder has none. When the work folder has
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
if [ ! -e "$work/tillserver.ini" ]; then
  # The program runs on no settings file it has not been given: start from the
  # embedded default, which the build writes beside the program.
  install -m 600 "$root/build/tillserver.ini.example" "$work/tillserver.ini"
fi
if [ ! -e "$work/headoffice.db" ]; then
  # One line says what was made (or why nothing was, e.g. a SQL Server head office).
  "$root/build/tillserver" --settings "$work/tillserver.ini" --make-sample || true
fi
exec "$root/build/tillserver" --settings "$work/tillserver.ini" "$@"
