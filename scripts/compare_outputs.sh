#!/usr/bin/env bash
# Compares the compressed files of two builds: every corpus file, both
# variants, under each setting, must compress to the same bytes; each file
# is also restored by the first build's decoder and compared with its source.
# Prints a line per difference and a summary; exits 1 on any difference.
#
#   scripts/compare_outputs.sh [options] NEW OLD
#
# NEW and OLD are folders holding extended/ and double/, each with kestrel
# (NEW also with kestrel_d): a build folder such as build/release, or
# /work/bins/sparse-copies.
#
# Options:
#   --settings "A;B;..."  option sets, separated by ';' ("" is the defaults);
#                         default ";/o1024;/o3 /m1;/m0"
#   --corpus DIR          folder with calgary/ and canterbury/, default
#                         ../shared/corpus beside the project
#   --jobs N              runs at once (default 4)
#   --no-restore          compare compressed files only
#   -h, --help            this text
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; }

settings=";/o1024;/o3 /m1;/m0"
corpus="$root/../shared/corpus"
jobs=4
restore=1
args=()
while (($#)); do
  case "$1" in
    --settings) settings=${2?--settings needs a list}; shift 2 ;;
    --corpus) corpus=${2:?--corpus needs a folder}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --no-restore) restore=0; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "compare_outputs.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
((${#args[@]} == 2)) || { usage >&2; exit 2; }
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "compare_outputs.sh: --jobs wants a number" >&2; exit 2; }
new=$(cd "${args[0]}" && pwd)
old=$(cd "${args[1]}" && pwd)
for variant in extended double; do
  for dir in "$new" "$old"; do
    [[ -x "$dir/$variant/kestrel" ]] || { echo "compare_outputs.sh: no $dir/$variant/kestrel" >&2; exit 1; }
  done
  if ((restore)) && [[ ! -x "$new/$variant/kestrel_d" ]]; then
    echo "compare_outputs.sh: no $new/$variant/kestrel_d" >&2; exit 1
  fi
done

files=()
for folder in calgary canterbury; do
  for f in "$corpus/$folder"/*; do [[ -f "$f" ]] && files+=("$f"); done
done
((${#files[@]})) || { echo "compare_outputs.sh: no corpus files under $corpus" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Copies of the programs, so that a rebuild meanwhile can't mix two builds.
for variant in extended double; do
  mkdir -p "$work/new/$variant" "$work/old/$variant"
  cp "$new/$variant/kestrel" "$work/new/$variant/"
  ((restore)) && cp "$new/$variant/kestrel_d" "$work/new/$variant/"
  cp "$old/$variant/kestrel" "$work/old/$variant/"
done

# One case per line: variant, setting, file, split by the unit separator
# (a setting may be empty).
IFS=';' read -r -a setting_list <<<"$settings"
[[ "$settings" == *';' ]] && setting_list+=("")
cases="$work/cases"
: >"$cases"
for variant in extended double; do
  for setting in "${setting_list[@]}"; do
    for f in "${files[@]}"; do printf '%s\x1f%s\x1f%s\n' "$variant" "$setting" "$f" >>"$cases"; done
  done
done

one_case() { # VARIANT SETTING FILE -> "ok ..." or "DIFF ..." on stdout
  local variant=$1 setting=$2 file=$3 id opts=()
  id=$(mktemp -d "$work/run.XXXXXX")
  read -r -a opts <<<"$setting"
  local label="$variant ${setting:-(defaults)} ${file#"$corpus"/}"
  if ! "$work/new/$variant/kestrel" "${opts[@]}" "$file" "$id/new.ari" >/dev/null 2>&1; then
    echo "DIFF $label: the new build failed to compress"
  elif ! "$work/old/$variant/kestrel" "${opts[@]}" "$file" "$id/old.ari" >/dev/null 2>&1; then
    echo "DIFF $label: the old build failed to compress"
  elif ! cmp -s "$id/new.ari" "$id/old.ari"; then
    echo "DIFF $label: compressed files differ ($(stat -c %s "$id/new.ari") and $(stat -c %s "$id/old.ari") bytes)"
  elif ((restore)) && ! { "$work/new/$variant/kestrel_d" "$id/new.ari" "$id/back" >/dev/null 2>&1 &&
    cmp -s "$id/back" "$file"; }; then
    echo "DIFF $label: the new decoder does not restore the source"
  else
    echo "ok $label"
  fi
  rm -rf "$id"
}
export -f one_case
export work corpus restore

results="$work/results"
tr '\n' '\0' <"$cases" | xargs -0 -P "$jobs" -I{} bash -c 'IFS=$'"'"'\x1f'"'"' read -r v s f <<<"$1"; one_case "$v" "$s" "$f"' _ {} >"$results"
total=$(wc -l <"$results")
differences=$(grep -c '^DIFF' "$results" || true)
grep '^DIFF' "$results" || true
echo "compare_outputs.sh: $total cases (${#files[@]} files x ${#setting_list[@]} settings x 2 variants), $differences differences"
((differences == 0))
