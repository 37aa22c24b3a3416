#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over every source file of src/ and
# bench/ that the native build compiles, in parallel; any finding fails. A clang
# build folder is configured (not built) for its compile commands.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CB_JOBS:-$(nproc)}
CXX=clang++ cmake -S . -B build/tidy -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCB_BUILD_BENCH=ON >/dev/null
log=build/tidy/findings.txt
status=0
run-clang-tidy -p build/tidy -j "$jobs" -quiet "$PWD/(src|bench)/" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >"$log" || status=$?
if [ "$status" -ne 0 ] || grep -qE "(warning|error): " "$log"; then
  grep -E -A3 "(warning|error): " "$log" || tail -20 "$log"
  echo "clang-tidy: findings above (all output in $log)" >&2
  exit 1
fi
echo "clang-tidy: no findings in $(grep -c '^clang-tidy' "$log") files"
