#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" --tests
(cd "$root/tests/tsql" && npm ci --no-audit --no-fund --silent)
"$root/scripts/build.sh"
cd "$root/build"
QT_QPA_PLATFORM=offscreen ctest -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure
# Every test also passes with all the others in one process and in any order,
# where state one test leaves behind (a cache, a hook, a connection) would
# show. The seed is said, so that a failing order can be run again (TEST_SEED=N).
seed="${TEST_SEED:-$((RANDOM % 99999 + 1))}"
echo "one-process pass, shuffled with seed $seed"
QT_QPA_PLATFORM=offscreen ./tests/tillserver_tests --gtest_brief=1 --gtest_shuffle \
  --gtest_random_seed="$seed"
