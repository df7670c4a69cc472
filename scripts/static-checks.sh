#!/usr/bin/env bash
# The machine checks of the code, each of which must be clean:
#   1. clang-format --dry-run --Werror over every C++ source and header;
#   2. clang-tidy with the checked-in .clang-tidy over every translation unit
#      of the compile database of a build dir of its own, through
#      run-clang-tidy;
#   3. cppcheck for warnings, performance and portability over the same
#      compile database, in its project mode.
# SHOP_STATIC_BUILD_DIR picks the build dir (default: build-static).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SHOP_STATIC_BUILD_DIR:-build-static}
jobs=$(nproc)
code_dirs=(catalogue orders ledger log shop tools testkit tests bench)

step() { printf -- '-- %s\n' "$*"; }
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Sources and headers only: the fuzz corpora and the dialogue data folders
# under tests/ are inputs, not code.
mapfile -t sources < <(find "${code_dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

step "clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

# Every unit in the compile database is the project's own, with the flags the
# build gives it. Configured with clang++, the build also lists the fuzz
# targets (it is never built here).
configure_options=()
if command -v clang++ >/dev/null; then
    configure_options+=(-DCMAKE_CXX_COMPILER=clang++ -DSHOP_FUZZ=ON -DSHOP_SANITIZE=ON)
fi
step "configuring $build_dir for the compile database"
cmake -S . -B "$build_dir" "${configure_options[@]}" >"$logs/configure" 2>&1 ||
    { cat "$logs/configure" >&2; exit 1; }
database=$build_dir/compile_commands.json

# run-clang-tidy prints every command it runs, in colour, so its log is shown
# only when it fails, without them.
step "clang-tidy"
run-clang-tidy -p "$build_dir" -quiet -j "$jobs" >"$logs/clang-tidy" 2>&1 || {
    sed 's/\x1b\[[0-9;]*m//g' "$logs/clang-tidy" |
        grep -v -e '^clang-tidy' -e 'warnings\? generated\.$' -e 'warnings\? treated as errors$' >&2
    echo "clang-tidy found problems" >&2
    exit 1
}

# The googletest library tells cppcheck what the TEST macros expand to.
step "cppcheck"
cppcheck --project="$database" --enable=warning,performance,portability --error-exitcode=1 \
    --inline-suppr --library=googletest --quiet -j "$jobs"

step "static checks clean"
