#!/usr/bin/env bash
# Cross-checks two builds that must write the same files: the x87 and the
# software extended arithmetic on x86, an x86 build and a cross build run
# under an emulator, or a change that must not move a bit and a build of the
# code before it. For every corpus file, variant and setting, both encoders
# must write the same bytes, and each decoder must restore the other build's
# file to the source (see --restore). Prints a line per difference and a
# summary with the seconds each build spent; exits 1 on any difference.
#
#   scripts/cross_check.sh [options] A B
#
# A and B are build folders holding extended/ and double/, each with kestrel
# and kestrel_d (build/test, build/test-soft, build/aarch64); with --restore
# a, B needs only kestrel, and with --restore none neither needs kestrel_d.
#
# Options:
#   --run-a CMD, --run-b CMD  run A's or B's programs through CMD, such as
#                             "qemu-aarch64 -L /usr/aarch64-linux-gnu"
#   --restore WHO             whose decoders restore: "both" (default); "a",
#                             only A's, which restores B's file (for a B with
#                             encoders only, such as an old build folder);
#                             "none", the compressed bytes only
#   --settings "S;T;..."      option sets, separated by ';' ("" is the
#                             defaults); default the matrix
#                             ";/o0;/o1;/o2;/o5;/o1024;/m0;/m1;/m4095"
#   --variants "V ..."        default "extended double"
#   --files "F ..."           corpus files by name under the corpus folder
#                             (calgary/paper1); default every Calgary and
#                             Canterbury file
#   --corpus DIR              folder with calgary/ and canterbury/, default
#                             ../shared/corpus beside the project
#   --jobs N                  cases at once (default: the processors)
#   -h, --help                this text
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; }
fail() { echo "cross_check.sh: $*" >&2; exit 1; }

settings=";/o0;/o1;/o2;/o5;/o1024;/m0;/m1;/m4095"
variants="extended double"
names=""
corpus="$root/../shared/corpus"
jobs=$(nproc)
run_a=""
run_b=""
restore=both
args=()
while (($#)); do
  case "$1" in
    --run-a) run_a=${2?--run-a needs a command}; shift 2 ;;
    --run-b) run_b=${2?--run-b needs a command}; shift 2 ;;
    --restore) restore=${2:?--restore needs both, a or none}; shift 2 ;;
    --settings) settings=${2?--settings needs a list}; shift 2 ;;
    --variants) variants=${2:?--variants needs a list}; shift 2 ;;
    --files) names=${2:?--files needs a list}; shift 2 ;;
    --corpus) corpus=${2:?--corpus needs a folder}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "cross_check.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
((${#args[@]} == 2)) || { usage >&2; exit 2; }
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || fail "--jobs wants a number"
[[ "$restore" =~ ^(both|a|none)$ ]] || fail "--restore wants both, a or none"
a=$(cd "${args[0]}" && pwd) || fail "no folder ${args[0]}"
b=$(cd "${args[1]}" && pwd) || fail "no folder ${args[1]}"
read -r -a variant_list <<<"$variants"
# Whether each side's decoder restores the other's file, and so the
# programs each side needs.
restore_a=1
restore_b=1
[[ $restore == none ]] && restore_a=0
[[ $restore != both ]] && restore_b=0
programs_a=(kestrel)
programs_b=(kestrel)
((restore_a)) && programs_a+=(kestrel_d)
((restore_b)) && programs_b+=(kestrel_d)
for variant in "${variant_list[@]}"; do
  [[ "$variant" == extended || "$variant" == double ]] || fail "no variant $variant"
  for program in "${programs_a[@]}"; do
    [[ -x "$a/$variant/$program" ]] || fail "no $a/$variant/$program"
  done
  for program in "${programs_b[@]}"; do
    [[ -x "$b/$variant/$program" ]] || fail "no $b/$variant/$program"
  done
done

files=()
if [[ -n "$names" ]]; then
  read -r -a name_list <<<"$names"
  for name in "${name_list[@]}"; do
    [[ -f "$corpus/$name" ]] || fail "no corpus file $corpus/$name"
    files+=("$corpus/$name")
  done
else
  for folder in calgary canterbury; do
    for f in "$corpus/$folder"/*; do [[ -f "$f" ]] && files+=("$f"); done
  done
fi
((${#files[@]})) || fail "no corpus files under $corpus"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-cross.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Copies of the programs, so that a rebuild meanwhile can't mix two builds.
for variant in "${variant_list[@]}"; do
  mkdir -p "$work/a/$variant" "$work/b/$variant"
  for program in "${programs_a[@]}"; do cp "$a/$variant/$program" "$work/a/$variant/"; done
  for program in "${programs_b[@]}"; do cp "$b/$variant/$program" "$work/b/$variant/"; done
done

# One case per line: variant, setting, file, split by the unit separator
# (a setting may be empty).
IFS=';' read -r -a setting_list <<<"$settings"
[[ "$settings" == *';' ]] && setting_list+=("")
((${#setting_list[@]})) || setting_list=("")
cases="$work/cases"
: >"$cases"
for variant in "${variant_list[@]}"; do
  for setting in "${setting_list[@]}"; do
    for f in "${files[@]}"; do printf '%s\x1f%s\x1f%s\n' "$variant" "$setting" "$f" >>"$cases"; done
  done
done

# SIDE STEP COMMAND...: runs it through the side's prefix, quietly; appends
# "SIDE STEP seconds" to the case's timing file.
timed() {
  local side=$1 step=$2 start end prefix=()
  shift 2
  if [[ $side == a ]]; then read -r -a prefix <<<"$run_a"; else read -r -a prefix <<<"$run_b"; fi
  start=$(date +%s%N)
  "${prefix[@]}" "$@" >/dev/null 2>&1 || return 1
  end=$(date +%s%N)
  echo "$side $step $(((end - start) / 1000000))" >>"$id/times"
}

one_case() { # VARIANT SETTING FILE -> "ok ..." or "DIFF ..." and timings on stdout
  local variant=$1 setting=$2 file=$3 opts=()
  id=$(mktemp -d "$work/run.XXXXXX")
  read -r -a opts <<<"$setting"
  local label="$variant ${setting:-(defaults)} ${file#"$corpus"/}"
  if ! timed a compress "$work/a/$variant/kestrel" "${opts[@]}" "$file" "$id/a.ari"; then
    echo "DIFF $label: A failed to compress"
  elif ! timed b compress "$work/b/$variant/kestrel" "${opts[@]}" "$file" "$id/b.ari"; then
    echo "DIFF $label: B failed to compress"
  elif ! cmp -s "$id/a.ari" "$id/b.ari"; then
    echo "DIFF $label: compressed files differ ($(stat -c %s "$id/a.ari") and $(stat -c %s "$id/b.ari") bytes)"
  elif ((restore_a)) && ! { timed a restore "$work/a/$variant/kestrel_d" "$id/b.ari" \
    "$id/a.back" && cmp -s "$id/a.back" "$file"; }; then
    echo "DIFF $label: A's decoder does not restore B's file"
  elif ((restore_b)) && ! { timed b restore "$work/b/$variant/kestrel_d" "$id/a.ari" \
    "$id/b.back" && cmp -s "$id/b.back" "$file"; }; then
    echo "DIFF $label: B's decoder does not restore A's file"
  else
    echo "ok $label"
  fi
  [[ -f "$id/times" ]] && sed 's/^/time /' "$id/times"
  rm -rf "$id"
}
export -f one_case timed
export work corpus run_a run_b restore_a restore_b

results="$work/results"
started=$(date +%s)
tr '\n' '\0' <"$cases" | xargs -0 -P "$jobs" -I{} bash -c 'IFS=$'"'"'\x1f'"'"' read -r v s f <<<"$1"; one_case "$v" "$s" "$f"' _ {} >"$results"
elapsed=$(($(date +%s) - started))
total=$(grep -c -E '^(ok|DIFF) ' "$results" || true)
differences=$(grep -c '^DIFF' "$results" || true)
grep '^DIFF' "$results" || true
seconds() { # SIDE STEP
  awk -v side="$1" -v step="$2" '$1 == "time" && $2 == side && $3 == step { ms += $4 }
    END { printf "%.1f", ms / 1000 }' "$results"
}
restored() { # SIDE RESTORES: "restore N s", or "no restore" when it did not
  if (($2)); then echo "restore $(seconds "$1" restore) s"; else echo "no restore"; fi
}
echo "cross_check.sh: $total cases (${#files[@]} files x ${#setting_list[@]} settings x" \
  "${#variant_list[@]} variants), $differences differences, $elapsed s with $jobs at once"
echo "cross_check.sh: A ($a${run_a:+, through $run_a}) compress $(seconds a compress) s," \
  "$(restored a "$restore_a"); B ($b${run_b:+, through $run_b}) compress" \
  "$(seconds b compress) s, $(restored b "$restore_b") (summed over the runs)"
((differences == 0 && total == $(wc -l <"$cases")))
