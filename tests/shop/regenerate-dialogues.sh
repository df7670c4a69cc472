#!/usr/bin/env bash
# Rewrites the expected files of the dialogue folders from what the shop now
# prints, for a deliberate change of its texts, and shows the difference for
# review before it is committed. Runs each folder as the dialogue test does:
# its catalogue (or the sample one) in a scratch folder, its input on
# standard input, its env lines and only PATH and HOME besides.
#
#   tests/shop/regenerate-dialogues.sh [FOLDER ...]   (default: every one)
#
# SHOP_PROGRAM names the shop to run (default: build/shop).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
dialogues="$root/tests/shop/dialogues"
shop="${SHOP_PROGRAM:-$root/build/shop}"
[[ -x "$shop" ]] || { echo "regenerate-dialogues: no shop at $shop; build it first" >&2; exit 2; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

regenerate() {
    local folder="$dialogues/$1"
    [[ -f "$folder/input" ]] || { echo "regenerate-dialogues: $1 is not a dialogue" >&2; return 2; }
    rm -rf "$scratch/run" && mkdir "$scratch/run"
    local source="$folder"
    [[ -e "$folder/use-sample-catalogue" ]] && source="$root/data"
    for file in clothing.dat weapon.dat survivalgear.dat; do
        if [[ -e "$source/$file" ]]; then cp "$source/$file" "$scratch/run/"; fi
    done
    local -a environment=(PATH="$PATH" HOME="$HOME")
    if [[ -f "$folder/env" ]]; then
        while IFS= read -r line; do environment+=("$line"); done <"$folder/env"
    fi
    (cd "$scratch/run" && env -i "${environment[@]}" "$shop" <"$folder/input" \
        >"$folder/expected" 2>"$scratch/stderr") || true
    if [[ -s "$scratch/stderr" || -e "$folder/expected-stderr" ]]; then
        cp "$scratch/stderr" "$folder/expected-stderr"
    fi
}

if [[ $# -eq 0 ]]; then
    set -- $(cd "$dialogues" && ls)
fi
for name in "$@"; do
    regenerate "$name"
done
git -C "$root" --no-pager diff --stat -- tests/shop/dialogues
git -C "$root" --no-pager diff -- tests/shop/dialogues
