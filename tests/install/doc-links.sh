#!/usr/bin/env bash
# Every relative link of the README and the guides in doc/ names a file of
# the source tree, so that a guide that moves or is renamed takes its links
# with it.
# Usage: doc-links.sh SOURCE_DIR
set -euo pipefail
cd "$1"

status=0
for file in README.md doc/*.md; do
  folder=$(dirname "$file")
  # A Markdown link is ](target) or ](target#part); addresses with a scheme
  # (https:, mailto:) and links within the page (#part) are not files.
  while read -r target; do
    if [ ! -e "$folder/$target" ]; then
      echo "FAIL: $file links $target, which does not exist" >&2
      status=1
    fi
  done < <(grep -o '](\([^)]*\))' "$file" | sed 's/^](\([^)#]*\).*/\1/' |
    grep -v -e '^$' -e '^[a-z][a-z]*:' | sort -u)
done
exit $status
