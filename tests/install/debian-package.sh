#!/usr/bin/env bash
# Builds the Debian package from the build dir's CPack configuration into a
# temp dir, then checks its control fields, that it holds exactly the shop,
# its ledger modules, its manual page, its docs and its logrotate file (a
# conffile that logrotate reads without an error), that lintian
# finds no error and no warning in it, and that the packed shop runs, on a
# PostgreSQL ledger too.
# Usage: debian-package.sh CPACK BUILD_DIR VERSION MODULE_DIR POSTGRES_STATE HARDENED
# (VERSION is the Debian version, with its revision; MODULE_DIR the module's
# folder under /usr; POSTGRES_STATE the test set-up's server state file;
# HARDENED is yes when the build has the release hardening, which a debug or
# sanitizer build lacks, and the hardening is then checked)
set -euo pipefail
cpack=$1 build_dir=$2 version=$3 module_dir=$4 postgres_state=$5 hardened=$6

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
  field Depends | grep -q 'libpq5' ||
    fail "Depends, computed by dpkg-shlibdeps, lacks libpq5, which the module needs: '$(field Depends)'"
fi

# The last column of `dpkg-deb -c` is the path; directories end in a slash.
dpkg-deb -c "$package" | awk '{ print $NF }' | grep -v '/$' | sort >"$work/files"
sort >"$work/expected" <<END
./etc/logrotate.d/shop
./usr/bin/shop
./usr/$module_dir/postgres-ledger.so
./usr/$module_dir/sqlite-ledger.so
./usr/share/man/man1/shop.1.gz
./usr/share/doc/shop/README.md.gz
./usr/share/doc/shop/catalogue.md.gz
./usr/share/doc/shop/ledger.md.gz
./usr/share/doc/shop/deployment.md.gz
./usr/share/doc/shop/failover.md.gz
./usr/share/doc/shop/pooling.md.gz
./usr/share/doc/shop/developing.md.gz
./usr/share/doc/shop/changelog.Debian.gz
./usr/share/doc/shop/copyright
./usr/share/lintian/overrides/shop
./usr/share/doc/shop/examples/clothing.dat
./usr/share/doc/shop/examples/weapon.dat
./usr/share/doc/shop/examples/survivalgear.dat
./usr/share/doc/shop/examples/sshd-shop.conf
END
diff -u "$work/expected" "$work/files" >&2 || fail "the package does not hold exactly the expected files"
# Under /etc, the operator's changes outlive an upgrade only in a conffile.
dpkg-deb --ctrl-tarfile "$package" | tar -xO ./conffiles >"$work/conffiles" ||
  fail "the package has no conffiles"
[ "$(cat "$work/conffiles")" = /etc/logrotate.d/shop ] ||
  fail "the conffiles are not /etc/logrotate.d/shop: $(cat "$work/conffiles")"

# Informational tags are shown but pass; what they are and why they stay is
# in doc/developing.md. Which libraries the package depends on is
# dpkg-shlibdeps' business and no tag here.
if command -v lintian >/dev/null; then
  lintian --info --display-info --fail-on error,warning "$package" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian finds errors or warnings"; }
  grep -E '^[EWI]: ' "$work/lintian.log" || true
  if [ "$hardened" = yes ] && grep -E '^[EWI]: .*hardening-' "$work/lintian.log"; then
    fail "lintian finds the package's binaries not hardened"
  fi
fi

dpkg-deb -x "$package" "$work/root"
# Every hardening feature of the distribution but control-flow protection:
# the shop is compiled with -fcf-protection, but Debian 12's own start-up
# files (crt1.o) carry no IBT/SHSTK property, so no program linked here can
# show it, not even an empty one. (The module is built with the same flags;
# hardening-check cannot tell fortified from unfortified in a library whose
# copies all have sizes the compiler cannot know, so lintian alone judges it.)
if [ "$hardened" != yes ]; then
  echo "hardening not checked: this build is not a hardened release build"
elif command -v hardening-check >/dev/null; then
  hardening-check --nocfprotection "$work/root/usr/bin/shop" ||
    fail "hardening-check finds the packed shop not hardened"
else
  [ "${CI:-}" != true ] || fail "no hardening-check (devscripts), and CI=true"
  echo "hardening-check not run: no devscripts"
fi
# logrotate skips a whole file with an error, on every run, for a user or
# group that the machine lacks: the packed file must read cleanly on one
# where the deployment's user `shop` is not set up yet.
if command -v logrotate >/dev/null; then
  logrotate --debug --state "$work/logrotate.state" "$work/root/etc/logrotate.d/shop" \
    >"$work/logrotate.log" 2>&1 || { cat "$work/logrotate.log" >&2; fail "logrotate rejects the packed /etc/logrotate.d/shop"; }
  ! grep -q '^error' "$work/logrotate.log" ||
    { cat "$work/logrotate.log" >&2; fail "logrotate finds errors in the packed /etc/logrotate.d/shop"; }
else
  [ "${CI:-}" != true ] || fail "no logrotate, and CI=true"
  echo "the packed logrotate file not read: no logrotate"
fi
mkdir "$work/run"
banner="Welcome To exit, type 'exit' as your username

Username > "
output=$(cd "$work/run" && printf 'exit\n' | env -i PATH="$PATH" "$work/root/usr/bin/shop" 2>/dev/null) ||
  fail "the packed shop failed"
[ "$output" = "$banner" ] || fail "the packed shop printed: $output"
# The shop itself links neither database's library: only the modules do.
if ldd "$work/root/usr/bin/shop" | grep -E -q 'libpq|libsqlite3'; then
  fail "the packed shop links a database library itself: $(ldd "$work/root/usr/bin/shop")"
fi

# A checkout on a fresh database of the test set-up's server, through the
# packed module.
socket_folder=$(sed -n 's/^host=//p' "$postgres_state" 2>/dev/null || true)
if [ -z "$socket_folder" ]; then
  echo "PostgreSQL shop from the package not run: no server ($(cat "$postgres_state" 2>/dev/null || echo "no $postgres_state"))"
  [ "${CI:-}" != true ] || fail "no PostgreSQL server, and CI=true"
else
  bindir=$(cat "$socket_folder/bindir")
  database=package_test_$$
  "$bindir/createdb" -h "$socket_folder" -U postgres "$database"
  trap '"$bindir/dropdb" -h "$socket_folder" -U postgres "$database"; rm -rf "$work"' EXIT
  cp "$work/root/usr/share/doc/shop/examples/"*.dat "$work/run/"
  output=$(cd "$work/run" && printf '%s\n' user 123 'Anna Smith' '1 Main Street' a 0 c exit |
    env -i PATH="$PATH" "$work/root/usr/bin/shop" \
      --orders "postgresql://postgres@/$database?host=$socket_folder" 2>&1) ||
    fail "the packed shop on a PostgreSQL ledger failed: $output"
  grep -qx 'Invoice Number: 1000' <<<"$output" ||
    fail "the packed shop on a PostgreSQL ledger did not check out: $output"
  echo "packed shop: checked out on a PostgreSQL ledger through the packed module"
fi
echo "package $(basename "$package"): control fields and file list as expected"
