#!/usr/bin/env bash
# Long run of SoftExtended's differential test: OPERATIONS operations
# (default one billion) checked against the x87 unit, the ones with finite
# operands against MPFR as well, spread over JOBS processes (default: the
# cores this script may use). Prints, per operation and reference, the
# operations compared and the differences found, then the totals and the
# wall time; exits 1 on any difference. The operands are not the test
# suite's: each process draws its own, from seeds 1001, 1002, ...
#
#   scripts/soft_extended_check.sh [OPERATIONS] [-j JOBS]
#
# Uses the test preset's build (build/test), building the test first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
operations=1000000000
jobs=$(nproc)
while (($#)); do
  case $1 in
    -j) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
    *) operations=$1; shift ;;
  esac
done
[[ $operations =~ ^[0-9]+$ && $jobs =~ ^[1-9][0-9]*$ ]] || {
  echo "usage: $0 [OPERATIONS] [-j JOBS]" >&2
  exit 2
}

binary="$root/build/test/tests/arithmetic/soft_extended_differential_test"
echo "Building the differential test (test preset)..."
cmake --preset test >/dev/null
cmake --build --preset test --target soft_extended_differential_test >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Checking $operations operations in $jobs processes..."
start=$(date +%s.%N)
pids=()
for ((j = 1; j <= jobs; ++j)); do
  # The last process takes what the division leaves over.
  share=$((operations / jobs))
  ((j == jobs)) && share=$((operations - (jobs - 1) * (operations / jobs)))
  KESTREL_ARITHMETIC_OPERATIONS=$share KESTREL_ARITHMETIC_SEED=$((1000 + j)) \
    "$binary" --gtest_brief=1 >"$work/run$j.log" 2>&1 &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
end=$(date +%s.%N)

cat "$work"/run*.log | awk -v start="$start" -v end="$end" '
  $1 == "[" && $2 == "counts" {
    if (!($5 in seen)) { seen[$5] = 1; order[++kinds] = $5 }
    compared[$4, $5] += $6; differences[$4, $5] += $7
    total[$4] += $6; totalDifferences[$4] += $7
  }
  END {
    printf "%-18s %15s %12s %15s %12s\n", "operation", "x87 compared", "differences", "mpfr compared", "differences"
    for (i = 1; i <= kinds; ++i) {
      k = order[i]
      printf "%-18s %15d %12d %15d %12d\n", k, compared["x87", k], differences["x87", k], compared["mpfr", k], differences["mpfr", k]
    }
    printf "%-18s %15d %12d %15d %12d\n", "all", total["x87"], totalDifferences["x87"], total["mpfr"], totalDifferences["mpfr"]
    printf "wall time %.1f s\n", end - start
  }'

if ((failed)); then
  echo "Differences found; the first of them:"
  grep -h -A1 "SoftExtended gives" "$work"/run*.log | head -20
  exit 1
fi
echo "No difference."
