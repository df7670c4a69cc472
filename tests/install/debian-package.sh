#!/usr/bin/env bash
# Builds the Debian package from the build dir's CPack configuration into a
# temp dir, then checks its control fields, that it holds exactly the shop,
# its manual page and its docs, that lintian finds no error and no warning in
# it, and that the packed shop runs.
# Usage: debian-package.sh CPACK BUILD_DIR VERSION (the Debian version, with
# its revision)
set -euo pipefail
cpack=$1 build_dir=$2 version=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/shop-deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
shopt -s nullglob
packages=("$work/out/"*.deb)
[ ${#packages[@]} -eq 1 ] || fail "expected one .deb, got: ${packages[*]:-none}"
package=${packages[0]}
[ "$(basename "$package")" = "shop_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected package file name $(basename "$package")"

field() { dpkg-deb --field "$package" "$1"; }
[ "$(field Package)" = shop ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
if command -v dpkg-shlibdeps >/dev/null; then
  field Depends | grep -q 'libc6' || fail "Depends, computed by dpkg-shlibdeps, lacks libc6: '$(field Depends)'"
  field Depends | grep -q 'libsqlite3' ||
    fail "Depends, computed by dpkg-shlibdeps, lacks the SQLite library: '$(field Depends)'"
fi

# The last column of `dpkg-deb -c` is the path; directories end in a slash.
dpkg-deb -c "$package" | awk '{ print $NF }' | grep -v '/$' | sort >"$work/files"
sort >"$work/expected" <<'END'
./usr/bin/shop
./usr/share/man/man1/shop.1.gz
./usr/share/doc/shop/README.md.gz
./usr/share/doc/shop/changelog.Debian.gz
./usr/share/doc/shop/copyright
./usr/share/lintian/overrides/shop
./usr/share/doc/shop/examples/clothing.dat
./usr/share/doc/shop/examples/weapon.dat
./usr/share/doc/shop/examples/survivalgear.dat
END
diff -u "$work/expected" "$work/files" >&2 || fail "the package does not hold exactly the expected files"

# Informational tags are shown but pass; what they are and why they stay is
# in the README. Which libraries the package depends on is dpkg-shlibdeps'
# business and no tag here.
if command -v lintian >/dev/null; then
  lintian --info --display-info --fail-on error,warning "$package" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian finds errors or warnings"; }
  grep -E '^[EWI]: ' "$work/lintian.log" || true
fi

dpkg-deb -x "$package" "$work/root"
mkdir "$work/run"
banner="Welcome To exit, type 'exit' as your username

Username > "
output=$(cd "$work/run" && printf 'exit\n' | env -i PATH="$PATH" "$work/root/usr/bin/shop" 2>/dev/null) ||
  fail "the packed shop failed"
[ "$output" = "$banner" ] || fail "the packed shop printed: $output"
echo "package $(basename "$package"): control fields and file list as expected"
