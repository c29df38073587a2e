#!/usr/bin/env bash
# Builds the large real inputs of the benchmarks from what Debian installed
# on this machine: tars of documentation, program sources, shared libraries
# and message catalogues, and their first 1, 4, 16, 64 and 200 MB where the
# tar is that long. The same packages give the same bytes: file lists are
# sorted and tar's owner, times and format are fixed. Writes MANIFEST with
# each input's size and SHA-256, so that results name exactly what they ran.
#
#   scripts/large_inputs.sh [DIR]     (default build/large-inputs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$root/build/large-inputs}
mkdir -p "$dir"
cd "$dir"

sizes=(1 4 16 64 200)

# NAME PATH... : a tar of the regular files under the paths, or nothing
# when none is there.
make_tar() {
  local name=$1
  shift
  local present=()
  for path in "$@"; do [[ -e $path ]] && present+=("${path#/}"); done
  ((${#present[@]})) || return 0
  (cd / && find "${present[@]}" -type f -print0 | LC_ALL=C sort -z |
    tar --null --no-recursion -T - --mtime=@0 --owner=0 --group=0 --numeric-owner \
      --format=gnu -cf -) >"$name.tar"
}

make_tar doc /usr/share/doc
make_tar src /usr/include /usr/lib/python3.11 /usr/lib/python3 /usr/share/perl
make_tar lib /usr/lib/x86_64-linux-gnu /usr/lib/aarch64-linux-gnu
make_tar locale /usr/share/locale

: >MANIFEST
for tar_file in doc.tar src.tar lib.tar locale.tar; do
  [[ -f $tar_file ]] || continue
  name=${tar_file%.tar}
  length=$(stat -c %s "$tar_file")
  for mb in "${sizes[@]}"; do
    bytes=$((mb * 1000000))
    ((length >= bytes)) || break
    head -c "$bytes" "$tar_file" >"$name-${mb}M"
    printf '%s %s %s\n' "$name-${mb}M" "$bytes" "$(sha256sum <"$name-${mb}M" | cut -d' ' -f1)" >>MANIFEST
  done
  rm -f "$tar_file"
done
cat MANIFEST
