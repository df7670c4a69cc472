#!/usr/bin/env bash
# Runs one whole scripted dialogue on the sample catalogue in data/ under
# valgrind: a login, every menu command, a checkout, a second customer who
# cancels, and exit. Fails on any memory error and on any leak, so every
# product, node and text is shown to be released by its owner.
#
#   tests/robustness/valgrind-dialogue.sh
#
# Builds the shop first if needed, with g++ and without sanitizers (which
# do not mix with valgrind); ROBUST_BUILD_DIR picks the build folder
# (default: build-robust). The only blocks allowed to stay are the standard
# streams' own buffers, which libstdc++ never frees (libstdcxx.supp).
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=$(realpath -m "${ROBUST_BUILD_DIR:-build-robust}")
suppressions=$PWD/tests/robustness/libstdcxx.supp

cmake -S . -B "$build_dir" -DSHOP_WERROR=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target shop >/dev/null

dialogue=$(printf '%s\n' \
    user 123 'Ann Smith' '12 High Street' \
    b a 0 a 9 a 23 a 99 a x s d 0 d 40 d - x c \
    User 123 user 124 user 123 Bob 'Flat 3' \
    a 1 s e \
    exit)

log=$(mktemp)
output=$(mktemp)
trap 'rm -f "$log" "$output"' EXIT
status=0
(cd data && valgrind --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
    --suppressions="$suppressions" \
    --error-exitcode=1 --log-file="$log" "$build_dir/shop" <<<"$dialogue" >"$output") ||
    status=$?
grep -E 'ERROR SUMMARY|in use at exit|definitely|indirectly|possibly|still reachable' "$log" || true
if [ "$status" -ne 0 ]; then
    echo "valgrind-dialogue: FAILED (status $status); valgrind's report:"
    cat "$log"
    exit 1
fi
# A dialogue cut short would prove little, so it must have got to its end.
for landmark in 'Invoice Number: 1000' 'Order has been cancelled' 'Product deleted.'; do
    if ! grep -qF "$landmark" "$output"; then
        echo "valgrind-dialogue: FAILED: the dialogue never showed \"$landmark\""
        exit 1
    fi
done
echo "valgrind-dialogue: no errors, no leaks"
