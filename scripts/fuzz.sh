#!/usr/bin/env bash
# Fuzzes the decoder and the round trip with libFuzzer for a bounded time.
# Builds the fuzz preset (clang, ASan, UBSan) in build/fuzz, writes the seed
# corpora the encoder makes, then runs each target for SECONDS (default 60)
# over the seeds, the kept regressions and its own growing corpus in
# build/fuzz/run/corpus/<target>. Exits 1 on any finding: a crash, a broken
# property, a leak, an input slower than the timeout or an oversized
# allocation.
# The input is left in build/fuzz/run/findings/<target>/ and printed in
# base64; copy it into tests/fuzz/regressions/<target>/ to keep it as a test.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     TARGET: decode, round_trip
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
((${#targets[@]})) || targets=(decode round_trip)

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
  echo "== fuzzing $target for ${seconds}s"
  # Round-trip inputs get their length from the repeat count; short inputs
  # keep the executions fast.
  max_len=8192
  [[ $target == round_trip ]] && max_len=2048
  status=0
  "$bin/${target}_fuzzer" "$corpus" "$run/seeds/$target" "tests/fuzz/regressions/$target" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len="$max_len" -entropic_scale_per_exec_time=1 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::slowest_unit_time_sec)' "$log" || true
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
  fi
done
exit "$failed"
