#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" --tests
(cd "$root/tests/tsql" && npm ci --no-audit --no-fund --silent)
"$root/scripts/build.sh"
cd "$root/build"
QT_QPA_PLATFORM=offscreen ctest -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure
# Every test also passes with all the others in one process, where state one
# test leaves behind (a cache, a hook, a connection) would show.
QT_QPA_PLATFORM=offscreen ./tests/tillserver_tests --gtest_brief=1
