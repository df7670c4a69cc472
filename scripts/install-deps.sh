#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the
# checks need and this machine lacks. Does nothing when all is present.
set -euo pipefail
declare -A package_of=(
  [g++]=g++ [cmake]=cmake [clang++]=clang [valgrind]=valgrind
  [cppcheck]=cppcheck [clang-tidy]=clang-tidy [clang-format]=clang-format
  [groff]=groff [dpkg-shlibdeps]=dpkg-dev [script]=bsdutils [lintian]=lintian
)
missing=()
for command in "${!package_of[@]}"; do
  command -v "$command" >/dev/null 2>&1 || missing+=("${package_of[$command]}")
done
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/sqlite3.h ] || missing+=(libsqlite3-dev)
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
[ -d /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux ] || missing+=(libclang-rt-14-dev)
[ -f /usr/include/postgresql/libpq-fe.h ] || missing+=(libpq-dev)
# The server that the tests start for themselves (initdb, pg_ctl, postgres,
# pgbench), wherever pg_config or Debian's layout puts it.
compgen -G '/usr/lib/postgresql/*/bin/initdb' >/dev/null ||
  [ -x "$(pg_config --bindir 2>/dev/null)/initdb" ] || missing+=(postgresql)
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
