#!/usr/bin/env bash
# The manual page must format without a single groff warning, and its title
# line must name the project's version.
# Usage: manual-page.sh GROFF PAGE VERSION
set -euo pipefail
groff=$1 page=$2 version=$3

warnings=$("$groff" -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "FAIL: groff -man -ww -z $page warns:" >&2
  echo "$warnings" >&2
  exit 1
fi
grep -q "^\.TH SHOP 1 [0-9-]* \"shop $version\" " "$page" ||
  { echo "FAIL: the .TH line of $page does not name shop $version" >&2; exit 1; }
echo "manual page: no warnings, version $version"
