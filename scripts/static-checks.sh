#!/usr/bin/env bash
# The machine checks of the code, each of which must be clean:
#   1. clang-format --dry-run --Werror over every C++ source and header;
#   2. clang-tidy with the checked-in .clang-tidy over every translation unit
#      of the project's own code, from a build dir of its own;
#   3. cppcheck for warnings, performance and portability over the same code.
# SHOP_STATIC_BUILD_DIR picks the build dir (default: build-static).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SHOP_STATIC_BUILD_DIR:-build-static}
jobs=$(nproc)
code_dirs=(catalogue orders ledger shop tests bench)

step() { printf -- '-- %s\n' "$*"; }
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Sources and headers only: the fuzz corpora and the dialogue data folders
# under tests/ are inputs, not code.
mapfile -t sources < <(find "${code_dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

step "clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

# The translation units are the ones the build compiles, with its flags; the
# compile database also gives clang-tidy the include path. Configured with
# clang++, the build also lists the fuzz targets (it is never built here).
configure_options=(-DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
if command -v clang++ >/dev/null; then
    configure_options+=(-DCMAKE_CXX_COMPILER=clang++ -DSHOP_FUZZ=ON -DSHOP_SANITIZE=ON)
fi
step "configuring $build_dir for the compile database"
cmake -S . -B "$build_dir" "${configure_options[@]}" >"$logs/configure" 2>&1 ||
    { cat "$logs/configure" >&2; exit 1; }
mapfile -t units < <(python3 - "$build_dir/compile_commands.json" "$PWD" "${code_dirs[@]}" <<'EOF'
import json, os, sys
database, root, dirs = sys.argv[1], sys.argv[2], sys.argv[3:]
seen = set()
for entry in json.load(open(database)):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path.split(os.sep)[0] in dirs and path not in seen:
        seen.add(path)
        print(path)
EOF
)
[ ${#units[@]} -gt 0 ] || { echo "no translation units in $build_dir/compile_commands.json" >&2; exit 1; }

step "clang-tidy: ${#units[@]} translation units"
tidy_log=$logs/clang-tidy
if ! printf '%s\0' "${units[@]}" |
    xargs -0 -n 1 -P "$jobs" clang-tidy -p "$build_dir" --quiet >"$tidy_log" 2>&1; then
    grep -v -e '^[0-9]* warnings\? generated\.$' -e '^Suppressed ' -e '^Use -header-filter' \
        -e '^[0-9]* warnings\? treated as errors$' -e '^Error while processing ' "$tidy_log" >&2
    echo "clang-tidy found problems" >&2
    exit 1
fi

# The googletest library tells cppcheck what the TEST macros expand to.
step "cppcheck: ${#units[@]} translation units"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr \
    --library=googletest --std=c++17 --language=c++ --quiet -j "$jobs" -I . "${units[@]}"

step "static checks clean"
