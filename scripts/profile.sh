#!/usr/bin/env bash
# Where one byte's time goes: samples the encoder and the decoder with perf on
# a few corpus files and prints each function's share and the time per byte.
#   scripts/profile.sh [BIN_DIR] [FILE...]
# BIN_DIR holds kestrel and kestrel_d (default build/release/extended, built
# by: cmake --preset release && cmake --build --preset release). The default
# files are book1, obj2, kennedy.xls and ptt5 of ../shared/corpus.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${1:-$root/build/release/extended}
shift || true
if [[ ! -x "$bin/kestrel" || ! -x "$bin/kestrel_d" ]]; then
  echo "profile.sh: no kestrel and kestrel_d in $bin (build them: cmake --preset release &&" \
    "cmake --build --preset release)" >&2
  exit 1
fi
bin=$(realpath "$bin")
corpus="$root/../shared/corpus"
files=("$@")
if ((${#files[@]} == 0)); then
  files=("$corpus/calgary/book1" "$corpus/calgary/obj2" "$corpus/canterbury/kennedy.xls" "$corpus/canterbury/ptt5")
fi
for file in "${files[@]}"; do
  [[ -f "$file" ]] || { echo "profile.sh: no such file: $file" >&2; exit 1; }
done
command -v perf >/dev/null || { echo "profile.sh: perf is not installed (Debian: apt-get install linux-perf)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for file in "${files[@]}"; do
  name=$(basename "$file")
  size=$(stat -c %s "$file")
  cp "$file" "$work/$name"
  for side in encoder decoder; do
    if [[ $side == encoder ]]; then
      cmd=("$bin/kestrel" "$name" "$name.ari")
    else
      cmd=("$bin/kestrel_d" "$name.ari" "$name.unp")
    fi
    start=$(date +%s.%N)
    (cd "$work" && perf record -q -o perf.data -- "${cmd[@]}" >/dev/null 2>&1)
    seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
    echo "## $name ($size bytes), $side"
    (cd "$work" && perf report -i perf.data --no-children --stdio --percent-limit 1.5 2>/dev/null |
      grep -E '^ +[0-9]' | sed -E 's/ +\[\.\] / /; s/^ +//' |
      awk '{ pct = $1; $2 = ""; $3 = ""; $1 = ""; sub(/^ +/, ""); printf "  %7s  %s\n", pct, $0 }' |
      sed -E 's/kestrel::(model|format|coder):://g; s/<kestrel::model::(Extended|Double)Precision>//g' | cut -c1-110)
    [[ -n "$seconds" ]] && awk -v s="$seconds" -v n="$size" 'BEGIN { printf "  whole run: %.0f ns per byte (wall time while sampled)\n", s * 1e9 / n }'
  done
  rm -f "$work/$name.ari" "$work/$name.unp" "$work/perf.data"
done
