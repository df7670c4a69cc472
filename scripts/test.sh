#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the quick suite: every
# test but the labelled long ones (ctest -L fuzz, -L memcheck, -L bench run
# those in the same build dir). SHOP_BUILD_DIR picks the build folder
# (default: build); any arguments are passed on to CMake, e.g.
# -DSHOP_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SHOP_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DSHOP_WERROR=ON -DBUILD_TESTING=ON -DSHOP_BUILD_BENCH=ON "$@"
cmake --build "$build_dir" -j "$(nproc)"
status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" -LE 'fuzz|memcheck|bench' ||
    status=$?
# CTest shows no output of a skipped test; the reason a whole group was
# skipped belongs on the screen.
grep -h '^PostgreSQL tests skipped:' "$build_dir/Testing/Temporary/LastTest.log" 2>/dev/null || true
exit $status
