#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for SECONDS (default 60), all at
# once, each on its own core. Fails on any finding: a crash, a sanitizer
# report, a leak, or an input that runs longer than FUZZ_TIMEOUT seconds
# (default 10). The inputs that failed are kept in <build dir>/findings/.
#
#   tests/fuzz/run.sh [SECONDS]
#
# The fuzzers start from a copy of the checked-in seed corpora, so what they
# find on the way stays out of the repository; FUZZ_BUILD_DIR picks the build
# folder (default: build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
timeout=${FUZZ_TIMEOUT:-10}
# Absolute, because each fuzzer works in a scratch directory of its own.
build_dir=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
targets=(dialogue catalogue command order scanner ledger)

cmake -S . -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSHOP_FUZZ=ON -DSHOP_SANITIZE=ON -DSHOP_WERROR=ON -DBUILD_TESTING=OFF -DSHOP_BUILD_BENCH=OFF
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The findings of this run are the files in the findings folders newer than
# this stamp; those of earlier runs stay beside them.
touch "$scratch/started"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Prints each input that this run of `target` found, in base64 as a file of
# the target's corpus folder, so that the log of a machine that is gone
# reproduces it: paste the lines into a shell at the top of the tree and
# replay the file.
print_findings() {
    local target=$1 finding name
    while IFS= read -r finding; do
        name=$(basename "$finding")
        printf 'finding %s (kept as %s); to replay it:\n' "$name" "$finding"
        printf "base64 -d >tests/fuzz/corpus-%s/%s <<'EOF'\n" "$target" "$name"
        base64 "$finding"
        printf 'EOF\nbuild-fuzz/tests/fuzz/fuzz_%s tests/fuzz/corpus-%s/%s\n' \
            "$target" "$target" "$name"
    done < <(find "$build_dir/findings/$target" -type f -newer "$scratch/started" | sort)
}

declare -A runs
for target in "${targets[@]}"; do
    corpus=$scratch/corpus-$target
    findings=$build_dir/findings/$target
    mkdir -p "$corpus" "$findings"
    cp tests/fuzz/corpus-"$target"/* "$corpus"/
    "$build_dir/tests/fuzz/fuzz_$target" "$corpus" \
        -dict="$PWD/tests/fuzz/shop.dict" -max_len=4096 -max_total_time="$seconds" \
        -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" >"$build_dir/fuzz-$target.log" 2>&1 &
    runs[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
    status=0
    wait "${runs[$target]}" || status=$?
    log=$build_dir/fuzz-$target.log
    printf '\n-- fuzz_%s (log: %s)\n' "$target" "$log"
    grep -E '^#[0-9]+' "$log" | tail -n 1 || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$log" || true
    if [ "$status" -ne 0 ]; then
        printf 'fuzz_%s FAILED (status %d); its last lines:\n' "$target" "$status"
        tail -n 40 "$log"
        print_findings "$target"
        failed=1
    fi
done
exit "$failed"
