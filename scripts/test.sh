#!/usr/bin/env bash
# Installs what the machine lacks, builds everything with warnings as errors
# and runs the whole test suite. --quick leaves out the long labelled tests
# (ctest -L fuzz, -L memcheck, -L bench, -L long run those in the same build
# dir).
# SHOP_BUILD_DIR picks the build folder (default: build); any other arguments
# are passed on to CMake, e.g. -DSHOP_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SHOP_BUILD_DIR:-build}
selection=()
if [ "${1:-}" = "--quick" ]; then
    selection=(-LE 'fuzz|memcheck|bench|long')
    shift
fi
scripts/install-deps.sh
cmake -S . -B "$build_dir" -DSHOP_WERROR=ON -DBUILD_TESTING=ON -DSHOP_BUILD_BENCH=ON "$@"
cmake --build "$build_dir" -j "$(nproc)"
status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "${selection[@]}" || status=$?
# CTest shows no output of a skipped test; the reason a whole group was
# skipped belongs on the screen.
grep -h '^PostgreSQL tests skipped:' "$build_dir/Testing/Temporary/LastTest.log" 2>/dev/null || true
exit $status
