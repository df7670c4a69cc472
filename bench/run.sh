#!/usr/bin/env bash
# Builds the shop and the benchmark in Release (-O2) and prints the table.
# --smoke measures only the 10,000-product catalogue; --runs N sets the runs
# a scenario (default 5). SHOP_BENCH_BUILD_DIR picks the build folder. The
# PostgreSQL ledger's rows run on a throwaway server of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SHOP_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target shop_bench >/dev/null
# The generated catalogues and the server go away even when the run is
# interrupted.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/shop-bench.XXXXXX")
server_state=$scratch/postgres-server.state
trap 'testkit/postgres-server.sh destroy "$server_state" >/dev/null 2>&1; rm -rf "$scratch"' EXIT
status=0
testkit/postgres-server.sh create "$server_state" >/dev/null || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
TMPDIR=$scratch "$build_dir/bench/shop_bench" --postgres "$server_state" "$@"
