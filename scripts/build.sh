#!/usr/bin/env bash
# Configures and builds into build/: the till server alone (`build.sh server`,
# what scripts/run.sh runs) or the server and its tests (`build.sh`).
# CMAKE_BUILD_PARALLEL_LEVEL caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
configure=(cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = server ]; then
  # A first configure leaves the tests out, so the server needs none of their
  # packages; a build folder that has the tests keeps them.
  [ -e build/CMakeCache.txt ] || configure+=(-DTILLSERVER_TESTS=OFF)
  "${configure[@]}" >/dev/null
  cmake --build build -j"$jobs" --target tillserver
else
  "${configure[@]}" -DTILLSERVER_TESTS=ON >/dev/null
  cmake --build build -j"$jobs"
fi
