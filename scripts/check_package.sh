#!/usr/bin/env bash
# Builds the Debian package and checks it: produces build/package/kestrel_<version>_<arch>.deb.
#
#   scripts/check_package.sh
#
# Builds the release preset into its own directory, runs cpack (which must
# not warn), and checks the package's name, control fields and file list,
# that its programs are the right variants under the right names and, where
# lintian is installed, that lintian -EIL +pedantic finds nothing at all to
# report. It also makes the source package and checks its layout. Run as
# root it installs the package with apt-get, round-trips a file with the
# installed programs, finds the manual pages with man -w, removes the package
# and checks that nothing of it is left. Ends with "package: N passed, N
# failed"; exits 1 on the first failed check.
#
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

work=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then
    echo "removing the package after a failed check"
    apt-get purge -y -qq kestrel >/dev/null 2>&1 || dpkg --purge kestrel >/dev/null 2>&1 || true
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
step cmake --preset release -B "$build"
step cmake --build "$build" ${jobs:+-j "$jobs"}
rm -f "$build"/kestrel_*.deb
step cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build"
if grep -i 'warning' "$log"; then fail "cpack warns"; fi

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb=$build/kestrel_${version}_${arch}.deb
[[ -n $version && -f $deb ]] || fail "cpack made no $deb"
pass "cpack made $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == kestrel ]] || fail "Package field: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version field: $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture field: $(field Architecture)"
[[ $(field Depends) == *libc6* && $(field Depends) == *libstdc++6* ]] ||
  fail "Depends field lacks libc6 or libstdc++6: $(field Depends)"
[[ $(field Maintainer) == *"<"*"@"*">" ]] || fail "Maintainer field: $(field Maintainer)"
pass "control fields"

# --- file list -----------------------------------------------------------------

# mode owner path [-> target], from dpkg-deb -c.
dpkg-deb -c "$deb" | awk '{ line = $1 " " $2 " " $6; if ($7 == "->") line = line " -> " $8; print line }' |
  sort >"$work/files"
sort >"$work/expected" <<'EOF'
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
diff -u "$work/expected" "$work/files" || fail "file list differs from the expected one (- expected, + package)"
pass "file list ($(wc -l <"$work/files") entries)"

# --- contents ----------------------------------------------------------------

tree=$work/tree
dpkg-deb -x "$deb" "$tree"
for gz in "$tree"/usr/share/man/man1/kestrel.1.gz "$tree"/usr/share/man/man1/kestrel_d.1.gz \
  "$tree"/usr/share/man/man1/kes.1.gz "$tree"/usr/share/doc/kestrel/changelog.gz; do
  gzip -t "$gz" || fail "$gz is not a valid gzip file"
  # gzip -n: bytes 4-7 (the time stamp) are zero and no name is stored (flag byte 3 is 0).
  [[ $(od -An -tx1 -j3 -N5 "$gz" | tr -d ' \n') == 0000000000 ]] ||
    fail "$(basename "$gz") was not compressed with gzip -n"
done
pass "compressed documents (gzip -9n)"
for manual in kestrel kestrel_d kes; do
  zcat "$tree/usr/share/man/man1/$manual.1.gz" | cmp -s - "$root/docs/man/$manual.1" ||
    fail "$manual.1.gz differs from docs/man/$manual.1"
  if command -v groff >/dev/null; then
    warnings=$(zcat "$tree/usr/share/man/man1/$manual.1.gz" | groff -man -ww -z 2>&1 || true)
    [[ -z $warnings ]] || fail "groff warns about $manual(1): $warnings"
  fi
done
pass "manual pages match docs/man$(command -v groff >/dev/null && echo " and format without warnings")"
for program in kestrel kestrel_d kestrel-double kestrel_d-double kes; do
  if readelf -S "$tree/usr/bin/$program" | grep -q '\.symtab'; then
    fail "/usr/bin/$program is not stripped"
  fi
done
pass "binaries are stripped"

# The packaged names must hold the right variants: each packaged encoder writes
# the same file as the build's own program of its variant. The sample is the
# project's sources, on which the two variants' roundings differ.
cat "$root"/src/*/*.cc >"$work/sample"
run() { (cd "$work" && "$@" >/dev/null); }
run "$tree/usr/bin/kestrel" sample sample.ext
run "$tree/usr/bin/kestrel-double" sample sample.dbl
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
"$tree/usr/bin/kes" "${fixed[@]}" -c "$work/sample" >"$work/sample.kes" || fail "/usr/bin/kes failed"
"$tree/usr/bin/kes" "${fixed[@]}" --variant=double -c "$work/sample" >"$work/sample.kes.dbl" ||
  fail "/usr/bin/kes --variant=double failed"
cmp -s "$work/sample.kes" "$work/sample.ext" || fail "/usr/bin/kes writes other files than kestrel"
cmp -s "$work/sample.kes.dbl" "$work/sample.dbl" || fail "/usr/bin/kes --variant=double writes other files than kestrel-double"
for file in sample.ext sample.dbl; do
  "$tree/usr/bin/unkes" -c "$work/$file" | cmp -s - "$work/sample" || fail "/usr/bin/unkes does not restore $file"
done
pass "packaged kes writes kestrel's and kestrel-double's files, and unkes restores both"

# --- source package ----------------------------------------------------------

rm -f "$build"/kestrel-*-Source.tar.gz
step cpack --config "$build/CPackSourceConfig.cmake" -B "$build"
if grep -i 'warning' "$log"; then fail "cpack warns about the source package"; fi
source_tgz=$build/kestrel-$version-Source.tar.gz
[[ -f $source_tgz ]] || fail "cpack made no $source_tgz"
tar -tzf "$source_tgz" >"$work/source_files"
top=kestrel-$version-Source
if grep -v "^$top/" "$work/source_files" | head -n 3 | grep .; then fail "source package entries outside $top/"; fi
for path in CMakeLists.txt LICENSE README.md src/CMakeLists.txt; do
  grep -qx "$top/$path" "$work/source_files" || fail "source package lacks $path"
done
if grep -E "^$top/(usr|build|\.git)(/|$)" "$work/source_files" | head -n 3 | grep .; then
  fail "source package holds a usr/, build/ or .git entry"
fi
pass "source package $(basename "$source_tgz") ($(wc -l <"$work/source_files") entries)"

# --- lintian -----------------------------------------------------------------

if command -v lintian >/dev/null; then
  lint_status=0
  lintian -EIL +pedantic --fail-on error,warning,info,pedantic "$deb" >"$work/lintian" 2>&1 || lint_status=$?
  # Run as root, lintian says it would rather not be; that is no finding.
  findings=$(grep -v 'running with root privileges is not recommended' "$work/lintian" || true)
  if ((lint_status != 0)) || [[ -n $findings ]]; then
    echo "$findings"
    fail "lintian -EIL +pedantic reports the above (exit status $lint_status)"
  fi
  pass "lintian -EIL +pedantic: nothing to report"
else
  echo "note: lintian is not installed, so the package was not linted (Debian: apt-get install lintian)"
fi

# --- install, use, remove (root only) ----------------------------------------

if (($(id -u) != 0)); then
  echo "note: not root, so the package was not installed"
  echo "package: $passed passed, 0 failed"
  exit 0
fi

if dpkg-query -W -f '${Status}' kestrel 2>/dev/null | grep -q installed; then
  fail "a kestrel package is installed already; remove it first"
fi
while read -r path; do
  [[ ! -e $path && ! -L $path ]] || fail "$path exists before the install"
done < <(awk '$1 !~ /^d/ { print substr($3, 2) }' "$work/expected")

export DEBIAN_FRONTEND=noninteractive
installed=1
step apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb"
dpkg-query -W -f '${Status}' kestrel | grep -q 'install ok installed' || fail "apt-get did not install kestrel"
pass "apt-get install $(basename "$deb")"

for program in kestrel kestrel_d kestrel-double kestrel_d-double kes unkes; do
  [[ $(command -v "$program") == /usr/bin/$program ]] || fail "$program is not /usr/bin/$program on PATH"
done
pass "programs on PATH"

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

if grep -rqs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
  echo "note: dpkg excludes /usr/share/man on this machine; manual pages not checked"
elif command -v man >/dev/null; then
  # man -w may name a link's target: compare the files the names resolve to.
  for page in kestrel kestrel_d kestrel-double kestrel_d-double kes unkes; do
    found=$(man -w "$page" 2>&1) || fail "man -w $page: $found"
    [[ $(readlink -f "$found") == $(readlink -f "/usr/share/man/man1/$page.1.gz") ]] ||
      fail "man -w $page gives $found"
  done
  pass "man -w finds the six pages"
else
  for page in kestrel kestrel_d kestrel-double kestrel_d-double kes unkes; do
    [[ -e /usr/share/man/man1/$page.1.gz ]] || fail "/usr/share/man/man1/$page.1.gz is missing"
  done
  pass "manual pages installed (no man command to ask)"
fi

step apt-get purge -y -qq -o DPkg::Lock::Timeout=300 kestrel
installed=0
if dpkg-query -W -f '${Status}' kestrel 2>/dev/null | grep -q installed; then
  fail "kestrel is still installed after apt-get purge"
fi
while read -r path; do
  case $path in
    /usr/ | /usr/bin/ | /usr/share/ | /usr/share/doc/ | /usr/share/man/ | /usr/share/man/man1/) continue ;;
  esac
  [[ ! -e $path && ! -L $path ]] || fail "$path is left after the removal"
done < <(awk '{ print substr($3, 2) }' "$work/expected")
pass "apt-get purge removed every file and directory of the package"

echo "package: $passed passed, 0 failed"
