#!/usr/bin/env bash
# Installs what the machine lacks, builds the shop and starts it on the
# sample catalogue in data/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target shop >/dev/null
cd data
exec ../build/shop
