#!/usr/bin/env bash
# Large real inputs (scripts/large_inputs.sh) through kes at its default, at
# every level and at fixed orders, and through xz -9, zstd -19, bzip2 -9,
# 7-Zip's PPMd (order 8) and zpaq -m4: size, seconds both ways and peak
# memory (RSS) both ways, every restore compared with its source. Jobs run
# side by side, so times are for comparing within one run.
#
#   scripts/large_bench.sh [options]
#
# Options:
#   --sizes "1 4 16"      input sizes in MB (default "1 4 16")
#   --sets "src doc ..."  input sets (default "src doc lib locale")
#   --tools "LIST"        default: kes, kes-0 .. kes-9, kes-o4 .. kes-o128,
#                         xz, zstd, bzip2, ppmd, zpaq; kes-oN is --order=N
#                         with the memory kes chooses
#   --jobs N              runs at once (default the processors)
#   --inputs DIR          where the inputs are (default build/large-inputs,
#                         made when absent)
#   --kes PATH            the kes to measure (default build/release/kes,
#                         built first)
#   --out FILE            the results, one line per run (default
#                         build/large-bench/results.tsv)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sizes="1 4 16"
sets="src doc lib locale"
tools="kes kes-0 kes-1 kes-2 kes-3 kes-4 kes-5 kes-6 kes-7 kes-8 kes-9 kes-o4 kes-o8 kes-o16 kes-o24 kes-o32 kes-o48 kes-o64 kes-o128 xz zstd bzip2 ppmd zpaq"
jobs=$(nproc)
inputs=$root/build/large-inputs
kes=""
out=$root/build/large-bench/results.tsv
while (($#)); do
  case $1 in
    --sizes) sizes=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --tools) tools=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --inputs) inputs=$2; shift 2 ;;
    --kes) kes=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "large_bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [[ -z $kes ]]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target kes >/dev/null)
  kes=$root/build/release/kes
fi
[[ -f $inputs/MANIFEST ]] || "$root/scripts/large_inputs.sh" "$inputs" >/dev/null
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

one() { # INPUT TOOL -> a line: input tool size c_s c_kb d_s d_kb ok
  local in=$1 tool=$2 id dir c d
  id=$(basename "$in").$tool
  dir=$work/$id
  mkdir -p "$dir"
  cd "$dir"
  T() { /usr/bin/time -f "%e %M" -o "$dir/t" "$@"; }
  case $tool in
    kes) c() { T "$kes" -c "$in" >packed; }; d() { T "$kes" -dc packed >back; } ;;
    kes-o*) c() { T "$kes" --order="${tool#kes-o}" -c "$in" >packed; }; d() { T "$kes" -dc packed >back; } ;;
    kes-*) c() { T "$kes" "-${tool#kes-}" -c "$in" >packed; }; d() { T "$kes" -dc packed >back; } ;;
    xz) c() { T xz -9 -T1 -c "$in" >packed; }; d() { T xz -dc packed >back; } ;;
    zstd) c() { T zstd -19 -q -c "$in" >packed; }; d() { T zstd -dqc packed >back; } ;;
    bzip2) c() { T bzip2 -9 -c "$in" >packed; }; d() { T bzip2 -dc packed >back; } ;;
    ppmd) c() { T 7zz a -t7z -m0=PPMd:o=8:mem=256m -mmt=1 -bd -bso0 -bsp0 packed.7z "$in" && mv packed.7z packed; }
          d() { mv packed p.7z && T 7zz e -so -bd p.7z >back 2>/dev/null && mv p.7z packed; } ;;
    zpaq) c() { T zpaq a packed.zpaq "$in" -m4 -t1 >/dev/null 2>&1 && mv packed.zpaq packed; }
          d() { mv packed p.zpaq && T zpaq x p.zpaq -to x -t1 >/dev/null 2>&1 && mv "x$in" back && mv p.zpaq packed; } ;;
  esac
  local cs=(- -) ds=(- -) ok=no size=-
  if c 2>/dev/null; then
    read -r -a cs <"$dir/t"
    size=$(stat -c %s packed)
    if d 2>/dev/null; then
      read -r -a ds <"$dir/t"
      cmp -s back "$in" && ok=yes
    fi
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(basename "$in")" "$tool" "$size" "${cs[0]}" "${cs[1]}" \
    "${ds[0]}" "${ds[1]}" "$ok"
  cd / && rm -rf "$dir"
}
export -f one
export work kes

{
  for set in $sets; do
    for mb in $sizes; do
      [[ -f $inputs/$set-${mb}M ]] || continue
      for tool in $tools; do printf '%s %s\n' "$inputs/$set-${mb}M" "$tool"; done
    done
  done
} | xargs -P "$jobs" -L 1 bash -c 'one "$0" "$1"' >"$out.part"
{
  printf 'input\ttool\tsize\tcompress_s\tcompress_kb\trestore_s\trestore_kb\tok\n'
  sort "$out.part"
} >"$out"
rm -f "$out.part"
echo "large_bench.sh: $(($(wc -l <"$out") - 1)) runs in $out"
