#!/usr/bin/env bash
# Fuzzes the decoder and the round trip with libFuzzer for a bounded time or
# number of executions.
# Builds the fuzz preset (clang, ASan, UBSan) in build/fuzz, writes the seed
# corpora the encoder makes, then runs each target over the seeds, the kept
# regressions and its own growing corpus in build/fuzz/run/corpus/<target>.
# Exits 1 on any finding: a crash, a broken property, a leak, an input slower
# than the timeout or an oversized allocation; and, with --runs, when a
# target did fewer executions than asked before its time ran out.
# The input is left in build/fuzz/run/findings/<target>/ and printed in
# base64; copy it into tests/fuzz/regressions/<target>/ to keep it as a test.
#   scripts/fuzz.sh [--runs N] [--jobs N] [SECONDS] [TARGET...]
#     SECONDS   the most each target runs (default 60; 0: no bound, with --runs)
#     --runs N  stop each target after N executions, over all its workers
#     --jobs N  N worker processes (libFuzzer's -fork, which merges what they
#               find into the one corpus); default 1, a single process
#     TARGET    decode, round_trip (default both)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
runs=0
jobs=1
while (($#)); do
  case $1 in
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
((${#targets[@]})) || targets=(decode round_trip)
if ((seconds == 0 && runs == 0)); then
  echo "fuzz.sh: SECONDS 0 needs --runs" >&2
  exit 2
fi
# A worker stays near 0.5 GB; the limit below is 2 GB. Keep a gigabyte of
# the machine's memory for each.
memory_gb=$(awk '/^MemTotal:/ { print int($2 / 1048576) }' /proc/meminfo)
if ((jobs > 1 && memory_gb > 0 && jobs > memory_gb)); then
  echo "fuzz.sh: $jobs workers on ${memory_gb} GB: using $memory_gb"
  jobs=$memory_gb
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin=build/fuzz/tests/fuzz
run=build/fuzz/run
rm -rf "$run/seeds" "$run/findings"
"$bin/make_fuzz_seeds" "$run/seeds"

failed=0
for target in "${targets[@]}"; do
  corpus="$run/corpus/$target"
  findings="$run/findings/$target"
  log="$run/$target.log"
  mkdir -p "$corpus" "$findings" "tests/fuzz/regressions/$target"
  bound="${seconds}s"
  ((seconds == 0)) && bound="no time bound"
  ((runs > 0)) && bound="$runs executions, $bound"
  echo "== fuzzing $target: $bound, $jobs worker(s)"
  # Round-trip inputs get their length from the repeat count; short inputs
  # keep the executions fast.
  max_len=8192
  [[ $target == round_trip ]] && max_len=2048
  options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len="$max_len"
    -entropic_scale_per_exec_time=1 -artifact_prefix="$findings/" -print_final_stats=1)
  ((runs > 0)) && options+=(-runs="$runs")
  ((jobs > 1)) && options+=(-fork="$jobs")
  status=0
  start=$(date +%s)
  "$bin/${target}_fuzzer" "$corpus" "$run/seeds/$target" "tests/fuzz/regressions/$target" \
    "${options[@]}" >"$log" 2>&1 || status=$?
  elapsed=$(($(date +%s) - start))
  # One process ends with its stat:: lines; -fork's parent only adds up the
  # executions of its workers as each finishes (their logs are not kept).
  if ((jobs > 1)); then
    executed=$(sed -n 's/^#\([0-9][0-9]*\): cov:.*/\1/p' "$log" | tail -n 1)
    slowest=
  else
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$log" | tail -n 1)
  fi
  executed=${executed:-0}
  echo "$target: $executed executions in ${elapsed}s, $((executed / (elapsed > 0 ? elapsed : 1))) a second" \
    "over $jobs worker(s)${slowest:+, slowest input ${slowest}s}"
  # A unit slower than libFuzzer's 10 s report threshold is shown but only
  # fails the run past -timeout; every other artifact is a finding.
  for slow in "$findings"/slow-unit-*; do
    [[ -f "$slow" ]] && echo "slow input (kept, not a failure): $slow: $(base64 -w 0 "$slow")"
  done
  if ((status != 0)) || compgen -G "$findings/[!s]*" >/dev/null; then
    failed=1
    echo "!! $target: finding (exit status $status); log $log"
    grep -E -A 30 'ERROR|property broken|Timeout|out-of-memory' "$log" | head -n 60 || true
    for input in "$findings"/*; do
      [[ -f "$input" && $(basename "$input") != slow-unit-* ]] || continue
      echo "input $(basename "$input") in base64:"
      base64 -w 0 "$input"
      echo
    done
  elif ((runs > 0 && executed < runs)); then
    failed=1
    echo "!! $target: $executed of $runs executions within ${seconds}s; log $log"
  fi
done
exit "$failed"
