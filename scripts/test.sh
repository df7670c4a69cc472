#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite.
# SHOP_BUILD_DIR picks the build folder (default: build); any arguments are
# passed on to CMake, e.g. -DSHOP_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SHOP_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DSHOP_WERROR=ON "$@"
cmake --build "$build_dir" -j "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
