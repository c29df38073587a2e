#!/usr/bin/env bash
# The long tier: every check that CI leaves out for time, to run before
# merging a change to the model, the arithmetic or the coder (CONTRIBUTING.md).
# Each step runs even when an earlier one failed; the last lines list every
# step with its result and minutes, and the exit status is 1 if any failed.
#
#   scripts/long_checks.sh [--fuzz-runs N] [--fuzz-jobs N] [--fuzz-seconds N]
#                          [--operations N] [STEP...]
#
# Steps (default: all, in this order):
#   test        the g++ build, every test of both tiers (the README's command)
#   clang       the clang++ build, every test
#   asan        the sanitizer build (clang++), every test of both tiers
#   soft        the software extended arithmetic: its differential test on
#               --operations operations (default 2 billion) against the x87
#               unit and MPFR, and every codec test of both tiers built on it
#   aarch64     the aarch64 cross build, every test under qemu-user
#   cross       the full cross-check matrix (every corpus file, both
#               variants, /o0 /o1 /o2 /o5 /o1024 /m0 /m1 /m4095 and the
#               defaults): the x87 build against the software one, and x86
#               against aarch64 under qemu-user
#   fuzz        each fuzz target to --fuzz-runs executions (default a
#               million) over --fuzz-jobs workers (default one a processor),
#               failing if --fuzz-seconds (default none) ends it sooner
#   package     the package check
#
# Needs what CI installs (.ci/run's list) and the corpus in ../shared/corpus.
# On ten processors it took 69 minutes with half an hour of fuzzing: aarch64
# 15 and cross 15 of them. The fuzz step's million executions a target took
# 12 minutes on fifteen processors (decode 2, round_trip 10).
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

fuzz_runs=1000000
fuzz_jobs=$(nproc)
fuzz_seconds=0
operations=2000000000
steps=()
while (($#)); do
  case $1 in
    --fuzz-runs) fuzz_runs=${2:?--fuzz-runs needs a number}; shift 2 ;;
    --fuzz-jobs) fuzz_jobs=${2:?--fuzz-jobs needs a number}; shift 2 ;;
    --fuzz-seconds) fuzz_seconds=${2:?--fuzz-seconds needs a number}; shift 2 ;;
    --operations) operations=${2:?--operations needs a number}; shift 2 ;;
    -h | --help) sed -n '2,/^set -uo/{/^set -uo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    -*) echo "long_checks.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) steps+=("$1"); shift ;;
  esac
done
all=(test clang asan soft aarch64 cross fuzz package)
((${#steps[@]})) || steps=("${all[@]}")
for step in "${steps[@]}"; do
  [[ " ${all[*]} " == *" $step "* ]] || { echo "long_checks.sh: no step $step (see --help)" >&2; exit 2; }
done
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
qemu="qemu-aarch64 -L /usr/aarch64-linux-gnu"

step_test() { cmake --workflow --preset test; }
step_clang() { cmake --workflow --preset test-clang; }
step_asan() { cmake --workflow --preset asan && ctest --preset asan-long; }
step_soft() {
  scripts/soft_extended_check.sh "$operations" &&
    cmake --workflow --preset test-soft && ctest --preset test-soft-long
}
step_aarch64() {
  cmake --preset aarch64 && cmake --build --preset aarch64-full && ctest --preset aarch64-full
}
step_cross() {
  local status=0
  { cmake --preset test && cmake --build --preset test; } || return 1
  { cmake --preset test-soft && cmake --build --preset test-soft; } || return 1
  { cmake --preset aarch64 && cmake --build --preset aarch64; } || return 1
  scripts/cross_check.sh build/test build/test-soft || status=1
  scripts/cross_check.sh build/test build/aarch64 --run-b "$qemu" || status=1
  return "$status"
}
step_fuzz() { scripts/fuzz.sh --runs "$fuzz_runs" --jobs "$fuzz_jobs" "$fuzz_seconds"; }
step_package() { scripts/check_package.sh; }

results=()
failed=0
for step in "${steps[@]}"; do
  echo "== long_checks: $step"
  start=$(date +%s)
  if "step_$step"; then result=passed; else result=FAILED; failed=1; fi
  minutes=$(awk -v s="$(($(date +%s) - start))" 'BEGIN { printf "%.1f", s / 60 }')
  results+=("$(printf '%-8s %-6s %6s min' "$step" "$result" "$minutes")")
done

echo "long_checks.sh at $(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ' with uncommitted changes'), $(nproc) processors:"
printf '  %s\n' "${results[@]}"
if ((failed)); then
  echo "long_checks.sh: FAILED"
  exit 1
fi
echo "long_checks.sh: all passed"
