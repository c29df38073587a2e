#!/usr/bin/env bash
# Compresses FILE with kestrel, restores it with kestrel_d, compares the two
# and reports sizes, bits per byte and timings. Without FILE it packs the
# project's own sources into a tar archive and uses that.
#   scripts/roundtrip.sh [FILE] [VARIANT]     VARIANT: extended (default) or double
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
variant=${2:-extended}
bin="$root/build/release/$variant"

if [[ ! -x "$bin/kestrel" || ! -x "$bin/kestrel_d" ]]; then
  echo "Building the release preset..."
  cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ $# -ge 1 ]]; then
  source_file=$(realpath "$1")
else
  source_file="$work/kestrel-sources.tar"
  tar -C "$root" -cf "$source_file" --sort=name --exclude=build --exclude=.git .
fi
[[ -f "$source_file" ]] || { echo "No such file: $source_file" >&2; exit 1; }

packed="$work/packed.ari"
restored="$work/restored"

# Timings from the programs' own last line ("You'd just wasted 1.234s").
seconds() { grep -o "wasted [0-9.]*s" "$1" | tr -dc '0-9.'; }

# A second slash makes an absolute path a file name rather than an option.
as_arg() { [[ "$1" == /* ]] && printf '/%s' "$1" || printf '%s' "$1"; }

"$bin/kestrel" "$(as_arg "$source_file")" "$(as_arg "$packed")" >"$work/enc.log" ||
  { tr '\r' '\n' <"$work/enc.log" | tail -n 3; exit 1; }
"$bin/kestrel_d" "$(as_arg "$packed")" "$(as_arg "$restored")" >"$work/dec.log" ||
  { tr '\r' '\n' <"$work/dec.log" | tail -n 3; exit 1; }

original=$(stat -c %s "$source_file")
compressed=$(stat -c %s "$packed")
if cmp -s "$source_file" "$restored"; then verdict="identical"; else verdict="DIFFERENT"; fi

echo "file        $source_file"
echo "variant     $variant"
echo "original    $original bytes"
echo "compressed  $compressed bytes"
awk -v c="$compressed" -v o="$original" 'BEGIN { printf "bits/byte   %.3f\n", o ? 8 * c / o : 0 }'
echo "encode      $(seconds "$work/enc.log") s"
echo "decode      $(seconds "$work/dec.log") s"
echo "round trip  $verdict"
[[ "$verdict" == identical ]]
