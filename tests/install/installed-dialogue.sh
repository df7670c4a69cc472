#!/usr/bin/env bash
# Installs the build into a staging prefix, then runs the installed shop on
# the installed sample catalogue and the built shop on the source catalogue
# with the same visit: the two must say exactly the same, and the checkout
# must be the one a customer of the sample catalogue gets.
# Usage: installed-dialogue.sh CMAKE BUILD_DIR BUILT_SHOP SOURCE_DATA_DIR
set -euo pipefail
cmake=$1 build_dir=$2 built_shop=$3 source_data=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/shop-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

docdir=$prefix/share/doc/shop
[ -x "$prefix/bin/shop" ] || fail "bin/shop is not installed as a program"
gzip -dc "$prefix/share/man/man1/shop.1.gz" | cmp "$(dirname "$0")/../../doc/shop.1" - ||
  fail "share/man/man1/shop.1.gz is not the manual page"
gzip -dc "$docdir/README.md.gz" | cmp "$(dirname "$0")/../../README.md" - ||
  fail "share/doc/shop/README.md.gz is not the README"
[ -f "$docdir/copyright" ] || fail "share/doc/shop/copyright is not installed"
for file in clothing.dat weapon.dat survivalgear.dat; do
  cmp "$source_data/$file" "$docdir/examples/$file" ||
    fail "share/doc/shop/examples/$file is not the sample catalogue"
done

mkdir "$work/installed" "$work/built"
cp "$docdir/examples/"*.dat "$work/installed/"
cp "$source_data/"*.dat "$work/built/"
printf '%s\n' user 123 'Anna Smith' '1 Main Street' b a 0 c exit >"$work/visit"

# Only PATH is passed on, so the default login user/123 holds whatever the
# caller's environment says.
run_shop() {
  local directory=$1 program=$2 status=0
  (cd "$directory" && env -i PATH="$PATH" "$program" <"$work/visit" \
    >"$directory.out" 2>"$directory.err") || status=$?
  [ "$status" -eq 0 ] || fail "$program ended with status $status"
  [ ! -s "$directory.err" ] || { cat "$directory.err" >&2; fail "$program wrote to standard error"; }
}
run_shop "$work/installed" "$prefix/bin/shop"
run_shop "$work/built" "$built_shop"

diff -u "$work/built.out" "$work/installed.out" >&2 ||
  fail "the installed shop's dialogue differs from the built shop's"

# The visit ends with the checkout of catalogue product 0, the first record of
# clothing.dat, and the login that "exit" answers.
expected_end=$(cat <<'END'
Option > 
Checkout order
Order Summary Information
Here is the summary of your order

[Number: 0]
CLOTHING
Name: Jacket
Model: JK-200
Price: $49.99
Size: L
Type: Outerwear
-------------------------

Number of Products: 1
Total to Pay: 49.99
Delivery Information
Reciever Name > Anna Smith
Delivery Address > 1 Main Street

Invoice Number: 1000
Thank you for shopping

Welcome To exit, type 'exit' as your username

Username > 
END
)
# Command substitution drops the final line break, which the shop never wrote
# after its last prompt; the heredoc's last line keeps the prompt's blank.
output=$(cat "$work/installed.out"; printf x)
output=${output%x}
[ "${output%"$expected_end"}" != "$output" ] ||
  fail "the installed shop's checkout is not the expected one; it printed:
$(cat "$work/installed.out")"
grep -qxF 'Product number to add > Product added.' "$work/installed.out" || fail "the installed shop added nothing"
grep -qx 'Browse products' "$work/installed.out" || fail "the installed shop did not browse"
echo "installed shop: same dialogue as the built shop"
