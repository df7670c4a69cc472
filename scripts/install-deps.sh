#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this machine lacks. Does nothing
# when all is present.
#   install-deps.sh         what the build, the tests and the checks need
#   install-deps.sh --run   only what building and running the shop needs
set -euo pipefail

# What is needed, and the package that brings it: a command on the PATH, or
# a file (a pattern matches any version). First what the shop itself needs
# to be built and run.
declare -A package_of=(
  [g++]=g++
  [cmake]=cmake
  [/usr/include/sqlite3.h]=libsqlite3-dev
  [/usr/include/CLI/CLI.hpp]=libcli11-dev
  [/usr/include/postgresql/libpq-fe.h]=libpq-dev
)
# Then what the tests, the benchmark, the fuzzing and the checks need.
declare -A test_package_of=(
  [clang++]=clang
  [valgrind]=valgrind
  [cppcheck]=cppcheck
  [clang-tidy]=clang-tidy
  [run-clang-tidy]=clang-tidy
  [clang-format]=clang-format
  [groff]=groff
  # The orders benchmark's reference, sqlite3 -csv of the same read.
  [sqlite3]=sqlite3
  [dpkg-shlibdeps]=dpkg-dev
  [lintian]=lintian
  # Checks the hardening of the packed shop.
  [hardening-check]=devscripts
  [/usr/include/gtest/gtest.h]=libgtest-dev
  # The server that the tests start for themselves (initdb, pg_ctl, postgres,
  # pgbench).
  [/usr/lib/postgresql/*/bin/initdb]=postgresql
  # Rotates the log under a running shop in the log's tests.
  [/usr/sbin/logrotate]=logrotate
  # The fault injector of the ledger's fault tests (failed and slow flushes).
  [strace]=strace
  # Runs the PostgreSQL fault tests' proxy, which cuts connections at COMMIT.
  [/usr/bin/python3]=python3-minimal
  # The SSH deployment's test: a private sshd and the real client (sqlite3,
  # above, holds the ledger's lock there).
  [/usr/sbin/sshd]=openssh-server
  [ssh]=openssh-client
  # The connection pooler that a test puts between shops and that server.
  [/usr/sbin/pgbouncer]=pgbouncer
  # The failover test over a network: namespaces, a bridge and the rules
  # that cut it.
  [ip]=iproute2
  [nft]=nftables
)
run_only=false
if [ "${1:-}" = "--run" ]; then
  run_only=true
fi
if ! $run_only; then
  for need in "${!test_package_of[@]}"; do
    package_of[$need]=${test_package_of[$need]}
  done
fi

present() {
  if [[ $1 == /* ]]; then
    compgen -G "$1" >/dev/null
  else
    command -v "$1" >/dev/null 2>&1
  fi
}

install() {
  echo "installing: $*"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@"
}

# The fuzz targets link clang's libFuzzer and sanitizer runtimes, which come
# in a package of their own, named after the clang that is installed.
links_fuzzer() {
  local scratch status=0
  scratch=$(mktemp -d)
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }' \
    >"$scratch/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$scratch/probe.cpp" -o "$scratch/probe" \
    >/dev/null 2>&1 || status=1
  rm -rf "$scratch"
  return "$status"
}

# clang-N's runtimes are in libclang-rt-N-dev, or in libclang-common-N-dev
# where the runtimes have no package of their own.
fuzzer_runtime_package() {
  local clang_package
  clang_package=$(dpkg -S "$(readlink -f "$(command -v clang++)")" | cut -d: -f1)
  local package
  for package in "${clang_package/clang-/libclang-rt-}-dev" \
    "${clang_package/clang-/libclang-common-}-dev"; do
    if apt-cache show "$package" >/dev/null 2>&1; then
      echo "$package"
      return
    fi
  done
  echo "no package of clang's fuzzer runtime for $clang_package" >&2
  return 1
}

missing=()
for need in "${!package_of[@]}"; do
  present "$need" || missing+=("${package_of[$need]}")
done
if [ ${#missing[@]} -gt 0 ]; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  install "${missing[@]}"
fi
$run_only || links_fuzzer || install "$(fuzzer_runtime_package)"
