#!/usr/bin/env bash
# Installs the build into a staging prefix without its ledger modules, then
# runs the installed shop: it fails with one line and status 1 when it is
# given a ledger, SQLite or PostgreSQL, and runs as before without one.
# Usage: missing-module.sh CMAKE BUILD_DIR MODULE_DIR SOURCE_DATA_DIR
set -euo pipefail
cmake=$1 build_dir=$2 module_dir=$3 source_data=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/shop-module-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
for name in sqlite-ledger postgres-ledger; do
  [ -f "$prefix/$module_dir/$name.so" ] || fail "the module is not installed at $prefix/$module_dir/$name.so"
  rm "$prefix/$module_dir/$name.so"
done
cp "$source_data/"*.dat "$work/"

banner="Welcome To exit, type 'exit' as your username

Username > "
missing() {
  echo "shop: the $1 ledger cannot be loaded: $prefix/$module_dir/$2.so: cannot open shared object file: No such file or directory"
}
refused="The shop cannot take orders right now. Please try again later."
# The ledger setting | the status | standard output: the banner, the
# refusal or nothing | standard error
cases=(
  "|0|banner|"
  "$work/orders.ledger|1|refused|$(missing SQLite sqlite-ledger)"
  "postgresql://shop@/ledger?host=/nonexistent|1|refused|$(missing PostgreSQL postgres-ledger)"
  "postgres://shop:secret@db.example/ledger|1|refused|$(missing PostgreSQL postgres-ledger)"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r location want_status want_out want_err <<<"$entry"
  [ "$want_out" != banner ] || want_out=$banner
  [ "$want_out" != refused ] || want_out=$refused
  status=0
  (cd "$work" && printf 'exit\n' | env -i PATH="$PATH" SHOP_ORDERS="$location" \
    "$prefix/bin/shop" >"$work/out" 2>"$work/err") || status=$?
  [ "$status" = "$want_status" ] || fail "'$location': status $status, not $want_status"
  [ "$(cat "$work/out")" = "$want_out" ] || fail "'$location': printed $(cat "$work/out")"
  [ "$(cat "$work/err")" = "$want_err" ] || fail "'$location': said $(cat "$work/err")"
done
echo "shop without its modules: fails only when given a ledger, with one line"
