#!/usr/bin/env bash
# The format check of `make test`: every C and C++ file the repository tracks must be as
# clang-format (.clang-format at the root) writes it. Prints each file and place that differs and
# exits 1; `clang-format -i <file>` mends one. Needs clang-format (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-format: clang-format is not installed (bash scripts/install-deps.sh)" >&2
  exit 2
fi
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C or C++ files found" >&2
  exit 2
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "check-format: the files above are not formatted; run clang-format -i on them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says ($(clang-format --version))"
