#!/usr/bin/env bash
# Builds the shop and the benchmark in Release (-O2) and prints the table.
# --smoke measures only the 10,000-product catalogue; --runs N sets the runs
# a scenario (default 5). SHOP_BENCH_BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SHOP_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target shop_bench >/dev/null
# The generated catalogues go away even when the run is interrupted.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/shop-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
TMPDIR=$scratch "$build_dir/bench/shop_bench" "$@"
