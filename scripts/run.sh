#!/usr/bin/env bash
# Installs what building and running the shop needs and the machine lacks,
# builds the shop alone (no tests, no benchmark) and starts it on the sample
# catalogue in data/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run >&2
cmake -S . -B build -DBUILD_TESTING=OFF -DSHOP_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target shop >/dev/null
cd data
exec ../build/shop
