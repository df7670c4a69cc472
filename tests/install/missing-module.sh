#!/usr/bin/env bash
# Installs the build into a staging prefix without the PostgreSQL ledger's
# module, then runs the installed shop: it fails with one line and status 1
# when its ledger is a PostgreSQL one, and runs as before otherwise.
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
module=$prefix/$module_dir/postgres-ledger.so
[ -f "$module" ] || fail "the module is not installed at $module"
rm "$module"
cp "$source_data/"*.dat "$work/"

banner="Welcome To exit, type 'exit' as your username

Username > "
missing="shop: the PostgreSQL ledger cannot be loaded: $module: cannot open shared object file: No such file or directory"
# The ledger setting | the status | standard output: the banner or nothing |
# standard error
cases=(
  "|0|banner|"
  "$work/orders.ledger|0|banner|shop: created a new ledger at $(realpath "$work")/orders.ledger"
  "postgresql://shop@/ledger?host=/nonexistent|1||$missing"
  "postgres://shop:secret@db.example/ledger|1||$missing"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r location want_status want_out want_err <<<"$entry"
  [ "$want_out" != banner ] || want_out=$banner
  status=0
  (cd "$work" && printf 'exit\n' | env -i PATH="$PATH" SHOP_ORDERS="$location" \
    "$prefix/bin/shop" >"$work/out" 2>"$work/err") || status=$?
  [ "$status" = "$want_status" ] || fail "'$location': status $status, not $want_status"
  [ "$(cat "$work/out")" = "$want_out" ] || fail "'$location': printed $(cat "$work/out")"
  [ "$(cat "$work/err")" = "$want_err" ] || fail "'$location': said $(cat "$work/err")"
done
echo "shop without its module: fails only on a PostgreSQL ledger, with one line"
