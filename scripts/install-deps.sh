#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the
# checks need and this machine lacks. Does nothing when all is present.
set -euo pipefail
declare -A package_of=(
  [g++]=g++ [cmake]=cmake [clang++]=clang [valgrind]=valgrind
  [cppcheck]=cppcheck [clang-tidy]=clang-tidy [clang-format]=clang-format
  [groff]=groff [dpkg-shlibdeps]=dpkg-dev [script]=bsdutils
)
missing=()
for command in "${!package_of[@]}"; do
  command -v "$command" >/dev/null 2>&1 || missing+=("${package_of[$command]}")
done
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/sqlite3.h ] || missing+=(libsqlite3-dev)
[ -d /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux ] || missing+=(libclang-rt-14-dev)
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
