#!/usr/bin/env bash
# Peak memory of both programs against the bound the /m option promises:
# input + output + M + 16 MiB, where M is nodeCount x 16, the figure of the
# encoder's last progress line. One line per file, variant and setting, with
# the larger peak of encoder and decoder (GNU time's maximum resident set)
# and what is left of the 16 MiB; exits 1 if any run is over.
#
#   scripts/memory_bound.sh [options] [FILE...]
#
# Options:
#   --build DIR           folder with extended/ and double/ (default build/release)
#   --settings "A;B;..."  option sets separated by ';' ("" is the defaults);
#                         default ";/m1;/m16"
#   -h, --help            this text
#
# Default files: every file of ../shared/corpus/calgary and canterbury.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; }

build="$root/build/release"
settings=";/m1;/m16"
files=()
while (($#)); do
  case "$1" in
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --settings) settings=${2?--settings needs a list}; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "memory_bound.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
command -v /usr/bin/time >/dev/null || { echo "memory_bound.sh: needs GNU time (Debian: apt-get install time)" >&2; exit 1; }
if ((${#files[@]} == 0)); then
  for folder in calgary canterbury; do
    for f in "$root/../shared/corpus/$folder"/*; do [[ -f "$f" ]] && files+=("$f"); done
  done
fi
((${#files[@]})) || { echo "memory_bound.sh: no input files" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
IFS=';' read -r -a setting_list <<<"$settings"
[[ "$settings" == *';' ]] && setting_list+=("")

over=0
printf '%-14s %-8s %-10s %12s %12s %12s %10s %10s %12s\n' file variant options input output M \
  "enc KiB" "dec KiB" "spare MiB"
for f in "${files[@]}"; do
  for variant in extended double; do
    for setting in "${setting_list[@]}"; do
      read -r -a opts <<<"$setting"
      /usr/bin/time -f %M -o "$work/enc.mem" "$build/$variant/kestrel" "${opts[@]}" "$f" "$work/out.ari" \
        >"$work/enc.log" </dev/null
      /usr/bin/time -f %M -o "$work/dec.mem" "$build/$variant/kestrel_d" "$work/out.ari" "$work/back" \
        >/dev/null </dev/null
      cmp -s "$f" "$work/back" || { echo "memory_bound.sh: $f did not round-trip" >&2; exit 1; }
      input=$(stat -c %s "$f")
      output=$(stat -c %s "$work/out.ari")
      m=$(tr '\r' '\n' <"$work/enc.log" | sed -n 's/^Inp=[0-9]* Out=[0-9]* M\([0-9]*\) O.*/\1/p' | tail -n1)
      enc=$(tail -n1 "$work/enc.mem")
      dec=$(tail -n1 "$work/dec.mem")
      spare=$(awk -v i="$input" -v o="$output" -v m="$m" -v e="$enc" -v d="$dec" \
        'BEGIN { p = (e > d ? e : d) * 1024; printf "%.2f", (i + o + m + 16 * 1048576 - p) / 1048576 }')
      awk -v s="$spare" 'BEGIN { exit !(s < 0) }' && over=$((over + 1))
      printf '%-14s %-8s %-10s %12s %12s %12s %10s %10s %12s\n' "$(basename "$f")" "$variant" \
        "${setting:-defaults}" "$input" "$output" "$m" "$enc" "$dec" "$spare"
      rm -f "$work/out.ari" "$work/back"
    done
  done
done
((over == 0)) || { echo "memory_bound.sh: $over run(s) over the bound" >&2; exit 1; }
