#!/usr/bin/env bash
# Builds the fuzz targets with clang's source-based coverage, replays each
# target's corpus through it once and prints llvm-cov's table of the lines,
# functions and branches reached in catalogue/, orders/, shop/ and ledger/
# (without the program entry, which the targets do not run).
#
#   tests/fuzz/coverage.sh [CORPUS_ROOT]
#
# A target is every corpus-<name>/ folder in CORPUS_ROOT (default: the
# checked-in tests/fuzz), replayed through fuzz_<name>; point it at a folder
# of grown corpora to see what they reach before checking them in.
# FUZZ_COVERAGE_BUILD_DIR picks the build folder (default: build-coverage);
# the merged profile and the line-by-line report stay there.
set -euo pipefail
cd "$(dirname "$0")/../.."
corpus_root=$(realpath "${1:-tests/fuzz}")
build_dir=$(realpath -m "${FUZZ_COVERAGE_BUILD_DIR:-build-coverage}")
coverage_flags="-fprofile-instr-generate -fcoverage-mapping"

mapfile -t targets < <(find "$corpus_root" -maxdepth 1 -type d -name 'corpus-*' \
    -printf '%f\n' | sed 's/^corpus-//' | sort)
[ ${#targets[@]} -gt 0 ] || { echo "no corpus-* folders in $corpus_root" >&2; exit 1; }

cmake -S . -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DSHOP_FUZZ=ON -DSHOP_SANITIZE=ON -DSHOP_WERROR=ON -DBUILD_TESTING=OFF -DSHOP_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$coverage_flags" -DCMAKE_EXE_LINKER_FLAGS="$coverage_flags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$coverage_flags" >/dev/null
cmake --build "$build_dir" -j "${FUZZ_COVERAGE_JOBS:-6}" --target "${targets[@]/#/fuzz_}" >/dev/null

profiles=$build_dir/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
programs=()
for target in "${targets[@]}"; do
    program=$build_dir/tests/fuzz/fuzz_$target
    programs+=("$program")
    # -runs=0 runs every input of the corpus once and then stops.
    LLVM_PROFILE_FILE="$profiles/$target-%p.profraw" \
        "$program" -runs=0 -rss_limit_mb=2048 "$corpus_root/corpus-$target" \
        >"$build_dir/replay-$target.log" 2>&1 ||
        { tail -n 20 "$build_dir/replay-$target.log" >&2; exit 1; }
    printf '%s: %s inputs replayed\n' "fuzz_$target" \
        "$(find "$corpus_root/corpus-$target" -type f | wc -l)"
done
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$build_dir/fuzz.profdata"

sources=(catalogue orders shop ledger)
# llvm-cov takes the first program bare and every further one, and every
# object file of the shop's library, after -object: the library's objects add
# the files that no target links, at no lines reached. (llvm-cov cannot read
# the library's archive itself.) The targets' entry points share their names,
# so llvm-cov warns of mismatched data for them; they lie outside the folders
# reported.
report_options=(-instr-profile="$build_dir/fuzz.profdata" -ignore-filename-regex='shop/main\.cpp$'
    "${programs[0]}")
# Each ledger is a module that the shop loads, with objects of its own.
mapfile -t library_objects < <(find "$build_dir/CMakeFiles/shopcore.dir" \
    "$build_dir/ledger/CMakeFiles" -name '*.o' | sort)
library_objects+=("$build_dir"/*-ledger.so)
for object in "${programs[@]:1}" "${library_objects[@]}"; do
    report_options+=(-object "$object")
done
llvm-cov show "${report_options[@]}" "${sources[@]/#/$PWD/}" -show-branches=count \
    >"$build_dir/coverage.txt"
llvm-cov report "${report_options[@]}" "${sources[@]/#/$PWD/}"
printf '\nline by line: %s\n' "$build_dir/coverage.txt"
