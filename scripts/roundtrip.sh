#!/usr/bin/env bash
# Builds the release programs, compresses FILE with kestrel, restores it with
# kestrel_d, compares the two and reports sizes, bits per byte and timings.
#
#   scripts/roundtrip.sh [FILE [VARIANT]]
#
# FILE     the file to round-trip; without it (or given as ""), a tar archive
#          of the project's own sources
# VARIANT  extended (the default: kestrel and kestrel_d, 64-bit significand) or
#          double (kestrel-double and kestrel_d-double once installed, binary64)
#
# The build is the release preset in build/release, brought up to date on
# every run, so an edit is always what gets measured.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; }

case "${1:-}" in -h | --help) usage; exit 0 ;; esac
(($# <= 2)) || { echo "roundtrip.sh: at most two arguments, FILE and VARIANT (see --help)" >&2; exit 2; }
variant=${2:-extended}
case "$variant" in
  extended | double) ;;
  *) echo "roundtrip.sh: unknown variant '$variant': extended or double (see --help)" >&2; exit 2 ;;
esac
if [[ -n "${1:-}" && ! -f "$1" ]]; then
  echo "roundtrip.sh: no such file: $1" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Quiet unless it fails; then the end of its output says why.
run_quietly() {
  "$@" >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log" >&2; echo "roundtrip.sh: failed: $*" >&2; exit 1; }
}
echo "Building the release preset (build/release)..."
run_quietly cmake --preset release
run_quietly cmake --build --preset release
bin="$root/build/release/$variant"

if [[ -n "${1:-}" ]]; then
  source_file=$(realpath "$1")
else
  source_file="$work/kestrel-sources.tar"
  tar -C "$root" -cf "$source_file" --sort=name --exclude=build --exclude=.git .
fi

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
