#!/usr/bin/env bash
# Checks the C and C++ layout against .clang-format: lists every file that differs.
#
#   scripts/check_format.sh          check src/, tests/, bench/, include/ and examples/; exit 1 on a difference
#   scripts/check_format.sh --fix    rewrite those files in place instead
#
# CLANG_FORMAT names the program (default clang-format). Versions lay some
# constructs out differently; the layout is the one of clang-format 14, and
# another major version gets a warning.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null || {
  echo "check_format: $clang_format not found (Debian: apt-get install clang-format)"
  exit 2
}
version=$("$clang_format" --version | sed -n 's/.*version \([0-9][0-9]*\)\..*/\1/p')
if [[ $version != 14 ]]; then
  echo "check_format: warning: $clang_format is version ${version:-unknown}, the layout is clang-format 14's"
fi

mapfile -t files < <(find src tests bench include examples -type f \( -name '*.cc' -o -name '*.c' -o -name '*.h' \) 2>/dev/null | sort)
if ((${#files[@]} == 0)); then
  echo "check_format: no C++ files found"
  exit 2
fi

if [[ ${1:-} == --fix ]]; then
  "$clang_format" -i --style=file "${files[@]}"
  echo "check_format: formatted ${#files[@]} files"
  exit 0
fi

differing=()
for file in "${files[@]}"; do
  if ! "$clang_format" --dry-run -Werror --style=file "$file" >/dev/null 2>&1; then
    differing+=("$file")
  fi
done
if ((${#differing[@]})); then
  printf '  %s\n' "${differing[@]}"
  echo "check_format: ${#differing[@]} of ${#files[@]} files differ from .clang-format; see the first" \
    "with: $clang_format --dry-run ${differing[0]}, or fix all with: $0 --fix"
  exit 1
fi
echo "check_format: ${#files[@]} files match .clang-format"
