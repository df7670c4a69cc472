#!/usr/bin/env bash
# Runs one whole scripted dialogue on the sample catalogue in data/ under
# valgrind: a login, every menu command, a checkout, a second customer who
# cancels, and exit. Fails on any memory error and on any leak, so every
# product, node and text is shown to be released by its owner.
#
#   tests/robustness/valgrind-dialogue.sh SHOP_PROGRAM
#
# The test suite runs it on the built shop (ctest -L memcheck), which must
# be built without sanitizers: they do not mix with valgrind. The only
# blocks allowed to stay are the standard streams' own buffers, which
# libstdc++ never frees (libstdcxx.supp).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 SHOP_PROGRAM" >&2; exit 2; }
shop=$(realpath "$1")
cd "$(dirname "$0")/../.."
suppressions=$PWD/tests/robustness/libstdcxx.supp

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
    --error-exitcode=1 --log-file="$log" "$shop" <<<"$dialogue" >"$output") ||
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
