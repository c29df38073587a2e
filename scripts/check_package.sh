#!/usr/bin/env bash
# Builds the Debian packages and checks them: produces, in build/package,
#   kestrel_<version>_<arch>.deb         the programs
#   libkestrel0_<version>_<arch>.deb     the shared library (named after its SONAME)
#   libkestrel-dev_<version>_<arch>.deb  header, static library, pkg-config and
#                                        CMake files, kestrel(3)
#
#   scripts/check_package.sh
#
# Builds the release preset for the prefix /usr into its own directory, runs
# cpack (which must not warn), and checks each package's name, control
# fields, control files and file list; the run-time package's symbols file
# against the library's exports (dpkg-gensymbols), the exports against the
# header, and that nothing but kestrel_* is exported; that the programs are
# the right variants under the right names and that nothing packaged looks
# for libraries in the build tree; and, where lintian is installed, that
# lintian -EIL +pedantic finds nothing at all to report in any package. It
# unpacks the packages into a scratch root and builds examples/example.c
# against what they hold with pkg-config (shared and static) and with CMake
# (find_package(Kestrel)), and runs each. It also makes the source package
# and checks its layout. Run as root it installs the packages with apt-get,
# round-trips a file with the installed programs, builds the example against
# the installed files again, finds the manual pages with man -w, removes the
# packages and checks that nothing of them is left. Ends with "package: N
# passed, N failed"; exits 1 on the first failed check.
#
# Needs, beside the build's tools: dpkg-dev, pkg-config (Debian: pkgconf).
# Environment: KESTREL_PACKAGE_DIR (build directory, default build/package),
# JOBS (parallel build jobs, default: the build tool's, the processors).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
build=${KESTREL_PACKAGE_DIR:-$root/build/package}
jobs=${JOBS:-}

passed=0
pass() {
  passed=$((passed + 1))
  echo "ok: $*"
}
fail() {
  echo "FAILED: $*"
  echo "package: $passed passed, 1 failed"
  exit 1
}

for tool in dpkg-gensymbols dpkg-architecture pkg-config readelf nm cc; do
  command -v "$tool" >/dev/null || fail "$tool is needed (Debian: dpkg-dev, pkgconf, binutils, gcc)"
done

# The packages, the run-time one named after the library's SONAME.
soname=libkestrel.so.0
runtime=libkestrel0
dev=libkestrel-dev
packages=(kestrel "$runtime" "$dev")

work=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then
    echo "removing the packages after a failed check"
    apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- build and package -------------------------------------------------------

mkdir -p "$build"
log=$build/check_package.log
step() {
  "$@" >"$log" 2>&1 || {
    tail -n 40 "$log"
    fail "$*"
  }
}
# GNUInstallDirs gives Debian's lib/<multiarch> only under /usr.
step cmake --preset release -B "$build" -DCMAKE_INSTALL_PREFIX=/usr
step cmake --build "$build" ${jobs:+-j "$jobs"}
rm -f "$build"/*.deb
step cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build"
if grep -i 'warning' "$log"; then fail "cpack warns"; fi

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch
[[ -n $version ]] || fail "no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake"
declare -A deb
expected_debs=""
for package in "${packages[@]}"; do
  deb[$package]=$build/${package}_${version}_${arch}.deb
  expected_debs+="${package}_${version}_${arch}.deb"$'\n'
done
made_debs=$(find "$build" -maxdepth 1 -name '*.deb' -printf '%f\n' | sort | xargs)
expected_debs=$(sort <<<"${expected_debs%$'\n'}" | xargs)
[[ $made_debs == "$expected_debs" ]] || fail "cpack made ${made_debs:-nothing}, not $expected_debs"
pass "cpack made $made_debs"

# One tree holds all three, as an installed system would.
tree=$work/tree
for package in "${packages[@]}"; do dpkg-deb -x "${deb[$package]}" "$tree"; done
library=$tree/$libdir/libkestrel.so.$version
programs=("$tree"/usr/bin/{kestrel,kestrel_d,kestrel-double,kestrel_d-double,kes})

field() { dpkg-deb -f "${deb[$1]}" "$2"; }
for package in "${packages[@]}"; do
  [[ $(field "$package" Package) == "$package" ]] || fail "$package: Package field: $(field "$package" Package)"
  [[ $(field "$package" Version) == "$version" ]] || fail "$package: Version field: $(field "$package" Version)"
  [[ $(field "$package" Architecture) == "$arch" ]] ||
    fail "$package: Architecture field: $(field "$package" Architecture)"
  [[ $(field "$package" Maintainer) == *"<"*"@"*">" ]] || fail "$package: Maintainer field: $(field "$package" Maintainer)"
done
for section in kestrel:utils "$runtime:libs" "$dev:libdevel"; do
  [[ $(field "${section%%:*}" Section) == "${section#*:}" ]] ||
    fail "${section%%:*}: Section field: $(field "${section%%:*}" Section), not ${section#*:}"
done
for package in "$runtime" "$dev"; do
  [[ $(field "$package" Source) == kestrel ]] || fail "$package: Source field: $(field "$package" Source)"
done
# Each package depends on the packages of the libraries its binaries load.
declare -A package_of=([libc.so.6]=libc6 [libm.so.6]=libc6 [libstdc++.so.6]=libstdc++6
  [libgcc_s.so.1]=libgcc-s1 [$soname]=$runtime)
needed_by() { for elf in "$@"; do readelf -d "$elf" | sed -n 's/.*Shared library: \[\(.*\)\]$/\1/p'; done | sort -u; }
for package in kestrel "$runtime"; do
  if [[ $package == kestrel ]]; then elves=("${programs[@]}"); else elves=("$library"); fi
  depends=$(field "$package" Depends)
  while read -r needed; do
    [[ -n ${package_of[$needed]:-} ]] || fail "$package loads $needed, whose package this check does not know"
    tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | grep -qxF "${package_of[$needed]}" ||
      fail "$package loads $needed but does not depend on ${package_of[$needed]}: $depends"
  done < <(needed_by "${elves[@]}")
done
# The unversioned link and the CMake targets name this very build's library.
[[ ", $(field "$dev" Depends)," == *", $runtime (= $version),"* ]] ||
  fail "$dev: Depends field lacks $runtime (= $version): $(field "$dev" Depends)"
pass "control fields"

# --- control files -------------------------------------------------------------

control_files() { dpkg-deb --ctrl-tarfile "${deb[$1]}" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | xargs; }
# No maintainer scripts anywhere: the loader's cache is a trigger's job.
for package in kestrel "$dev"; do
  [[ $(control_files "$package") == "control md5sums" ]] ||
    fail "$package: control files $(control_files "$package"), not control md5sums"
done
[[ $(control_files "$runtime") == "control md5sums shlibs symbols triggers" ]] ||
  fail "$runtime: control files $(control_files "$runtime"), not control md5sums shlibs symbols triggers"
control=$work/control
dpkg-deb -e "${deb[$runtime]}" "$control"
[[ $(cat "$control/triggers") == "activate-noawait ldconfig" ]] ||
  fail "$runtime: triggers file: $(cat "$control/triggers")"
[[ $(head -n 1 "$control/symbols") == "$soname $runtime #MINVER#" ]] ||
  fail "$runtime: the symbols file starts: $(head -n 1 "$control/symbols")"
grep -qx "\* Build-Depends-Package: $dev" "$control/symbols" ||
  fail "$runtime: the symbols file names no Build-Depends-Package: $dev"
# The shlibs line asks for the oldest library that has every symbol.
newest=$(awk '/^ / { print $2 }' "$control/symbols" | sort -V | tail -n 1)
[[ $(cat "$control/shlibs") == "libkestrel ${soname##*.} $runtime (>= $newest)" ]] ||
  fail "$runtime: shlibs file: $(cat "$control/shlibs"), not libkestrel ${soname##*.} $runtime (>= $newest)"
pass "control files: $runtime has shlibs, symbols and the ldconfig trigger; no package has maintainer scripts"

# --- file lists ----------------------------------------------------------------

# mode owner path [-> target], from dpkg-deb -c.
for package in "${packages[@]}"; do
  dpkg-deb -c "${deb[$package]}" |
    awk '{ line = $1 " " $2 " " $6; if ($7 == "->") line = line " -> " $8; print line }' |
    sort >"$work/files.$package"
done
sort >"$work/expected.kestrel" <<'EOF'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/kestrel
-rwxr-xr-x root/root ./usr/bin/kestrel_d
-rwxr-xr-x root/root ./usr/bin/kestrel-double
-rwxr-xr-x root/root ./usr/bin/kestrel_d-double
-rwxr-xr-x root/root ./usr/bin/kes
lrwxrwxrwx root/root ./usr/bin/unkes -> kes
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/kestrel/
-rw-r--r-- root/root ./usr/share/doc/kestrel/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/kestrel/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/kestrel.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/kestrel_d.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/kes.1.gz
lrwxrwxrwx root/root ./usr/share/man/man1/unkes.1.gz -> kes.1.gz
lrwxrwxrwx root/root ./usr/share/man/man1/kestrel-double.1.gz -> kestrel.1.gz
lrwxrwxrwx root/root ./usr/share/man/man1/kestrel_d-double.1.gz -> kestrel_d.1.gz
EOF
# Only the run-time files: several SONAMEs' packages install side by side.
sort >"$work/expected.$runtime" <<EOF
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./$libdir/
lrwxrwxrwx root/root ./$libdir/$soname -> libkestrel.so.$version
-rw-r--r-- root/root ./$libdir/libkestrel.so.$version
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/$runtime/
-rw-r--r-- root/root ./usr/share/doc/$runtime/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/$runtime/copyright
EOF
sort >"$work/expected.$dev" <<EOF
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/include/
-rw-r--r-- root/root ./usr/include/kestrel.h
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./$libdir/
-rw-r--r-- root/root ./$libdir/libkestrel.a
lrwxrwxrwx root/root ./$libdir/libkestrel.so -> $soname
drwxr-xr-x root/root ./$libdir/cmake/
drwxr-xr-x root/root ./$libdir/cmake/Kestrel/
-rw-r--r-- root/root ./$libdir/cmake/Kestrel/KestrelConfig.cmake
-rw-r--r-- root/root ./$libdir/cmake/Kestrel/KestrelConfigVersion.cmake
-rw-r--r-- root/root ./$libdir/cmake/Kestrel/KestrelTargets.cmake
-rw-r--r-- root/root ./$libdir/cmake/Kestrel/KestrelTargets-release.cmake
drwxr-xr-x root/root ./$libdir/pkgconfig/
-rw-r--r-- root/root ./$libdir/pkgconfig/kestrel.pc
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/$dev/
-rw-r--r-- root/root ./usr/share/doc/$dev/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/$dev/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man3/
-rw-r--r-- root/root ./usr/share/man/man3/kestrel.3.gz
EOF
for package in "${packages[@]}"; do
  diff -u "$work/expected.$package" "$work/files.$package" ||
    fail "$package: file list differs from the expected one (- expected, + package)"
done
pass "file lists ($(cat "$work"/files.* | wc -l) entries in all)"

# --- contents ----------------------------------------------------------------

for gz in "$tree"/usr/share/man/man*/*.gz "$tree"/usr/share/doc/*/changelog.gz; do
  [[ -L $gz ]] && continue
  gzip -t "$gz" || fail "$gz is not a valid gzip file"
  # gzip -n: bytes 4-7 (the time stamp) are zero and no name is stored (flag byte 3 is 0).
  [[ $(od -An -tx1 -j3 -N5 "$gz" | tr -d ' \n') == 0000000000 ]] ||
    fail "${gz#"$tree"} was not compressed with gzip -n"
done
pass "compressed documents (gzip -9n)"
for manual in man1/kestrel.1 man1/kestrel_d.1 man1/kes.1 man3/kestrel.3; do
  page=$(basename "$manual")
  zcat "$tree/usr/share/man/$manual.gz" | cmp -s - "$root/docs/man/$page" ||
    fail "$page.gz differs from docs/man/$page"
  if command -v groff >/dev/null; then
    warnings=$(zcat "$tree/usr/share/man/$manual.gz" | groff -man -ww -z 2>&1 || true)
    [[ -z $warnings ]] || fail "groff warns about $page: $warnings"
  fi
done
pass "manual pages match docs/man$(command -v groff >/dev/null && echo " and format without warnings")"
for elf in "${programs[@]}" "$library"; do
  sections=$(readelf -S "$elf")
  if grep -qE '\.symtab|\.comment' <<<"$sections"; then
    fail "${elf#"$tree"} is not stripped (a .symtab or .comment section is left)"
  fi
  # A packaged binary that searched the build tree would find its library
  # there, and every check run from the scratch root would pass without it.
  if readelf -d "$elf" | grep -qE '\((RPATH|RUNPATH)\)'; then
    fail "${elf#"$tree"} has a run path: $(readelf -d "$elf" | grep -E '\((RPATH|RUNPATH)\)')"
  fi
done
if readelf -S "$tree/$libdir/libkestrel.a" | grep -qE '\.comment|\.debug'; then
  fail "/$libdir/libkestrel.a keeps .comment or debug sections"
fi
pass "binaries and libraries are stripped and search no run path"

# What the library exports: kestrel_* under the version node, and the node.
nm -D --defined-only "$library" >"$work/exports"
echo "nm -D --defined-only /$libdir/libkestrel.so.$version:"
sed 's/^/  /' "$work/exports"
if grep -vE '^[0-9a-f]+ (T kestrel_[a-z0-9_]+@@KESTREL_0|A KESTREL_0)$' "$work/exports"; then
  fail "libkestrel.so exports the above beyond kestrel_* in KESTREL_0"
fi
[[ $(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p') == "$soname" ]] ||
  fail "libkestrel.so's SONAME is not $soname"
# ... which is what the header declares, no more and no less.
sed -n 's/^KESTREL_API .*[ *]\(kestrel_[a-z0-9_]*\)(.*/\1/p' "$root/include/kestrel.h" | sort >"$work/declared"
sed -n 's/.* T \(kestrel_[a-z0-9_]*\)@@KESTREL_0$/\1/p' "$work/exports" | sort >"$work/exported"
[[ -s $work/declared ]] || fail "found no KESTREL_API function in include/kestrel.h"
diff -u "$work/declared" "$work/exported" ||
  fail "the library's functions differ from include/kestrel.h's KESTREL_API ones (- header, + library)"
# ... and what the symbols file lists, each symbol with the version that
# first had it.
if ! dpkg-gensymbols -p"$runtime" -v"$version" -e"$library" -I"$control/symbols" -O"$work/symbols" -c4 \
  >"$work/gensymbols" 2>&1; then
  cat "$work/gensymbols"
  fail "the symbols file differs from the library's exports (+ exported, - listed): cmake/libkestrel.symbols.in lists each exported symbol with the version that added it"
fi
pass "libkestrel.so ($soname) exports the header's $(wc -l <"$work/exported") functions, as its symbols file lists them"

# The programs link the run-time library or none: kes and the fixed programs
# code through it once they are switched to it.
linking=()
for program in kestrel kestrel_d kestrel-double kestrel_d-double kes; do
  if readelf -d "$tree/usr/bin/$program" | grep -qF "Shared library: [$soname]"; then linking+=("$program"); fi
done
if ((${#linking[@]})); then
  [[ ", $(field kestrel Depends)," == *", $runtime (>= $newest),"* ]] ||
    fail "kestrel: ${linking[*]} link $soname, but the Depends field lacks $runtime (>= $newest): $(field kestrel Depends)"
  pass "${linking[*]} link $soname, and kestrel depends on $runtime (>= $newest)"
else
  echo "note: no packaged program links $soname"
fi

# Run from the scratch root, the packaged programs load the packaged library.
packaged() { LD_LIBRARY_PATH=$tree/$libdir "$@"; }
if ((${#linking[@]})); then
  resolved=$(packaged ldd "$tree/usr/bin/${linking[0]}" | awk -v so="$soname" '$1 == so { print $3 }')
  [[ $resolved == "$tree/$libdir/$soname" ]] || fail "${linking[0]} loads $soname from ${resolved:-nowhere}"
fi
# The packaged names must hold the right variants: each packaged encoder writes
# the same file as the build's own program of its variant. The sample is the
# project's sources, on which the two variants' roundings differ.
cat "$root"/src/*/*.cc >"$work/sample"
run() { (cd "$work" && "$@" >/dev/null); }
run packaged "$tree/usr/bin/kestrel" sample sample.ext
run packaged "$tree/usr/bin/kestrel-double" sample sample.dbl
run "$build/extended/kestrel" sample sample.ext.build
run "$build/double/kestrel" sample sample.dbl.build
cmp -s "$work/sample.ext" "$work/sample.ext.build" || fail "/usr/bin/kestrel is not the extended variant"
cmp -s "$work/sample.dbl" "$work/sample.dbl.build" || fail "/usr/bin/kestrel-double is not the double variant"
if cmp -s "$work/sample.ext" "$work/sample.dbl"; then
  echo "note: the two variants wrote the same file for the sample; their names are not told apart"
fi
pass "packaged programs are the extended and the double variant"
# kes writes the fixed programs' files, of either variant, given their
# settings (its own defaults are chosen per input), and its link restores
# both.
fixed=(--order=256 --memory=512)
packaged "$tree/usr/bin/kes" "${fixed[@]}" -c "$work/sample" >"$work/sample.kes" || fail "/usr/bin/kes failed"
packaged "$tree/usr/bin/kes" "${fixed[@]}" --variant=double -c "$work/sample" >"$work/sample.kes.dbl" ||
  fail "/usr/bin/kes --variant=double failed"
cmp -s "$work/sample.kes" "$work/sample.ext" || fail "/usr/bin/kes writes other files than kestrel"
cmp -s "$work/sample.kes.dbl" "$work/sample.dbl" || fail "/usr/bin/kes --variant=double writes other files than kestrel-double"
for file in sample.ext sample.dbl; do
  packaged "$tree/usr/bin/unkes" -c "$work/$file" | cmp -s - "$work/sample" || fail "/usr/bin/unkes does not restore $file"
done
pass "packaged kes writes kestrel's and kestrel-double's files, and unkes restores both"

# --- a program built against the packages --------------------------------------

# example_runs LABEL PROGRAM [DIR]: PROGRAM prints its round trip with this
# version's library, loaded from DIR (none: linked in statically).
example_runs() {
  local label=$1 program=$2 from=${3:-} output loaded
  if [[ -n $from ]]; then
    loaded=$(ldd "$program" | awk -v so="$soname" '$1 == so { print $3 }')
    [[ -n $loaded && $(readlink -f "$loaded") == $(readlink -f "$from/$soname") ]] || fail "$label: the example loads $soname from ${loaded:-nowhere}, not $from"
  elif readelf -d "$program" | grep -qF "[$soname]"; then
    fail "$label: the example links $soname, not libkestrel.a"
  fi
  output=$("$program") || fail "$label: the example failed: $output"
  [[ $output =~ ^libkestrel\ $version:\ ([0-9]+)\ bytes\ compressed\ to\ ([0-9]+)\ and\ restored\ identical$ ]] ||
    fail "$label: the example printed: $output"
  ((BASH_REMATCH[2] < BASH_REMATCH[1])) || fail "$label: the example's text did not shrink: $output"
  pass "$label: $output"
}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# example_builds LABEL PREFIX [PKG-CONFIG ENVIRONMENT...]: builds
# examples/example.c against the files under PREFIX (a scratch root's usr, or
# /usr, where nothing needs saying) with pkg-config, shared and static, and
# with CMake, and runs each.
example_builds() {
  local label=$1 prefix=$2 out=$work/example-$1 flags kestrel_dir search=()
  shift 2
  [[ $prefix != /usr ]] && search=(-DCMAKE_PREFIX_PATH="$prefix")
  mkdir -p "$out"
  local pc=(env "$@" pkg-config)
  [[ $("${pc[@]}" --modversion kestrel) == "$version" ]] || fail "$label: pkg-config finds no kestrel $version"
  # The command a user types, with warnings as errors for the header's sake.
  flags=$("${pc[@]}" --cflags --libs kestrel)
  # shellcheck disable=SC2086 # pkg-config's output is words
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$root/examples/example.c" $flags -o "$out/shared" ||
    fail "$label: cc example.c $flags"
  example_runs "$label, pkg-config" "$out/shared" "$prefix/lib/$multiarch"
  # Fully static: libkestrel.a and what its Libs.private names.
  flags=$("${pc[@]}" --static --cflags --libs kestrel)
  # shellcheck disable=SC2086
  cc -std=c99 -static "$root/examples/example.c" $flags -o "$out/static" ||
    fail "$label: cc -static example.c $flags"
  example_runs "$label, pkg-config --static" "$out/static"
  # The whole program of docs/library.md, built as its reader would.
  awk '/^```c$/ { on = 1; next } /^```$/ { on = 0 } on' "$root/docs/library.md" >"$out/squeeze.c"
  [[ -s $out/squeeze.c ]] || fail "docs/library.md shows no C program"
  flags=$("${pc[@]}" --cflags --libs kestrel)
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$out/squeeze.c" $flags -o "$out/squeeze" ||
    fail "$label: docs/library.md's program does not build"
  output=$("$out/squeeze" "$root/README.md" 2>/dev/null) || fail "$label: docs/library.md's program failed: $output"
  [[ $output == "$(wc -c <"$root/README.md") bytes -> "*" (extended variant) -> identical" ]] ||
    fail "$label: docs/library.md's program printed: $output"
  pass "$label, docs/library.md's program: $output"
  for kind in shared static; do
    static=OFF
    [[ $kind == static ]] && static=ON
    cmake -S "$root/examples" -B "$out/cmake-$kind" "${generator[@]}" "${search[@]}" \
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DEXAMPLE_STATIC=$static \
      >"$out/cmake-$kind.log" 2>&1 || {
      tail -n 20 "$out/cmake-$kind.log"
      fail "$label: configuring examples/CMakeLists.txt ($kind)"
    }
    kestrel_dir=$(sed -n 's/^Kestrel_DIR:PATH=//p' "$out/cmake-$kind/CMakeCache.txt")
    [[ $kestrel_dir == "$prefix/lib/$multiarch/cmake/Kestrel" ]] ||
      fail "$label: find_package(Kestrel) found $kestrel_dir, not the packages' files"
    cmake --build "$out/cmake-$kind" >>"$out/cmake-$kind.log" 2>&1 || {
      tail -n 20 "$out/cmake-$kind.log"
      fail "$label: building examples/CMakeLists.txt ($kind)"
    }
  done
  example_runs "$label, find_package(Kestrel), Kestrel::kestrel" "$out/cmake-shared/example" "$prefix/lib/$multiarch"
  example_runs "$label, find_package(Kestrel), Kestrel::kestrel_static" "$out/cmake-static/example"
}
# The scratch root stands in for /usr: pkg-config reads only its files and
# prefixes their paths with it, and keeps the -I and -L it would drop as
# the system's own.
LD_LIBRARY_PATH=$tree/$libdir example_builds scratch-root "$tree/usr" \
  PKG_CONFIG_LIBDIR="$tree/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$tree" \
  PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1

# --- source package ----------------------------------------------------------

rm -f "$build"/kestrel-*-Source.tar.gz
step cpack --config "$build/CPackSourceConfig.cmake" -B "$build"
if grep -i 'warning' "$log"; then fail "cpack warns about the source package"; fi
source_tgz=$build/kestrel-$version-Source.tar.gz
[[ -f $source_tgz ]] || fail "cpack made no $source_tgz"
tar -tzf "$source_tgz" >"$work/source_files"
top=kestrel-$version-Source
if grep -v "^$top/" "$work/source_files" | head -n 3 | grep .; then fail "source package entries outside $top/"; fi
for path in CMakeLists.txt LICENSE README.md src/CMakeLists.txt include/kestrel.h examples/example.c \
  examples/CMakeLists.txt; do
  grep -qx "$top/$path" "$work/source_files" || fail "source package lacks $path"
done
if grep -E "^$top/(usr|build|\.git)(/|$)" "$work/source_files" | head -n 3 | grep .; then
  fail "source package holds a usr/, build/ or .git entry"
fi
pass "source package $(basename "$source_tgz") ($(wc -l <"$work/source_files") entries)"

# --- lintian -----------------------------------------------------------------

if command -v lintian >/dev/null; then
  for package in "${packages[@]}"; do
    lint_status=0
    lintian -EIL +pedantic --fail-on error,warning,info,pedantic "${deb[$package]}" >"$work/lintian" 2>&1 ||
      lint_status=$?
    # Run as root, lintian says it would rather not be; that is no finding.
    findings=$(grep -v 'running with root privileges is not recommended' "$work/lintian" || true)
    if ((lint_status != 0)) || [[ -n $findings ]]; then
      echo "$findings"
      fail "lintian -EIL +pedantic reports the above for $package (exit status $lint_status)"
    fi
  done
  pass "lintian -EIL +pedantic: nothing to report for ${packages[*]}"
else
  echo "note: lintian is not installed, so the packages were not linted (Debian: apt-get install lintian)"
fi

# --- install, use, remove (root only) ----------------------------------------

if (($(id -u) != 0)); then
  echo "note: not root, so the packages were not installed"
  echo "package: $passed passed, 0 failed"
  exit 0
fi

for package in "${packages[@]}"; do
  if dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q installed; then
    fail "a $package package is installed already; remove it first"
  fi
done
touch "$work/system_dirs"
cat "$work"/expected.* | awk '{ print $1, substr($3, 2) }' | sort -u -k2 >"$work/paths"
while read -r mode path; do
  if [[ $mode == d* ]]; then
    # Directories the system has already stay after the removal.
    [[ -d $path ]] && echo "$path" >>"$work/system_dirs"
  else
    [[ ! -e $path && ! -L $path ]] || fail "$path exists before the install"
  fi
done <"$work/paths"

export DEBIAN_FRONTEND=noninteractive
installed=1
step apt-get install -y -qq -o DPkg::Lock::Timeout=300 "${deb[@]}"
for package in "${packages[@]}"; do
  dpkg-query -W -f '${Status}' "$package" | grep -q 'install ok installed' || fail "apt-get did not install $package"
done
pass "apt-get install $made_debs"

for program in kestrel kestrel_d kestrel-double kestrel_d-double kes unkes; do
  [[ $(command -v "$program") == /usr/bin/$program ]] || fail "$program is not /usr/bin/$program on PATH"
done
pass "programs on PATH"
for program in "${linking[@]}"; do
  loaded=$(ldd "/usr/bin/$program" | awk -v so="$soname" '$1 == so { print $3 }')
  [[ $(readlink -f "$loaded") == "/$libdir/libkestrel.so.$version" ]] ||
    fail "/usr/bin/$program loads $soname from ${loaded:-nowhere}"
done
((${#linking[@]})) && pass "${linking[*]} load /$libdir/$soname"

# With no arguments the programs use their default names, book1 -> book1.ari -> book1.unp.
mkdir "$work/use"
cp "$work/sample" "$work/use/book1"
(cd "$work/use" && kestrel >/dev/null && kestrel_d >/dev/null) || fail "installed programs failed"
cmp -s "$work/use/book1" "$work/use/book1.unp" || fail "installed kestrel/kestrel_d round trip differs"
(cd "$work/use" && kestrel-double book1 book1.kd >/dev/null && kestrel_d-double book1.kd book1.kdu >/dev/null) ||
  fail "installed double programs failed"
cmp -s "$work/use/book1" "$work/use/book1.kdu" || fail "installed double round trip differs"
cp "$work/sample" "$work/use/notes"
(cd "$work/use" && kes notes && kestrel_d notes.ari notes.kd >/dev/null && mv notes notes.orig && unkes notes.ari) ||
  fail "installed kes, kestrel_d or unkes failed"
cmp -s "$work/use/notes.orig" "$work/use/notes.kd" || fail "kestrel_d does not restore what installed kes wrote"
cmp -s "$work/use/notes.orig" "$work/use/notes" || fail "installed kes/unkes round trip differs"
pass "installed programs round-trip $(wc -c <"$work/sample") bytes in both variants and through kes"

# The installed files as a user's build finds them: no paths given.
example_builds installed /usr

# Removing the library alone would break what depends on it.
if dpkg --simulate --remove "$runtime" >/dev/null 2>&1; then
  fail "dpkg would remove $runtime while $dev$( ((${#linking[@]})) && echo " and kestrel") depend on it"
fi
pass "dpkg refuses to remove $runtime alone"

if grep -rqs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
  echo "note: dpkg excludes /usr/share/man on this machine; manual pages not checked"
elif command -v man >/dev/null; then
  # man -w may name a link's target: compare the files the names resolve to.
  for page in 1:kestrel 1:kestrel_d 1:kestrel-double 1:kestrel_d-double 1:kes 1:unkes 3:kestrel; do
    section=${page%%:*} name=${page#*:}
    found=$(man -w "$section" "$name" 2>&1) || fail "man -w $section $name: $found"
    [[ $(readlink -f "$found") == $(readlink -f "/usr/share/man/man$section/$name.$section.gz") ]] ||
      fail "man -w $section $name gives $found"
  done
  pass "man -w finds the seven pages"
else
  for page in man1/kestrel.1 man1/kestrel_d.1 man1/kestrel-double.1 man1/kestrel_d-double.1 man1/kes.1 \
    man1/unkes.1 man3/kestrel.3; do
    [[ -e /usr/share/man/$page.gz ]] || fail "/usr/share/man/$page.gz is missing"
  done
  pass "manual pages installed (no man command to ask)"
fi

step apt-get purge -y -qq -o DPkg::Lock::Timeout=300 "${packages[@]}"
installed=0
for package in "${packages[@]}"; do
  if dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q installed; then
    fail "$package is still installed after apt-get purge"
  fi
done
while read -r mode path; do
  grep -qxF "$path" "$work/system_dirs" && continue
  [[ ! -e $path && ! -L $path ]] || fail "$path is left after the removal"
done <"$work/paths"
pass "apt-get purge removed every file and directory of the packages"

echo "package: $passed passed, 0 failed"
