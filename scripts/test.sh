#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: once in the normal
# build (with the windowed end-to-end test under Xvfb) and once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the tests whose code runs
# threads under ThreadSanitizer, a short run of each fuzz target over its corpus,
# and clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=${CB_JOBS:-$(nproc)}
# The browser build first: the normal build's tests include playing it in Chromium.
CB_JOBS="$jobs" scripts/web.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCB_WERROR=ON -DCB_BUILD_BENCH=ON >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 900
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCB_SANITIZE=ON -DCB_WERROR=ON -DCB_BUILD_SDL=OFF -DCB_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 1800
# ThreadSanitizer: only the test programs whose code starts threads (see tests/CMakeLists.txt).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCB_TSAN=ON -DCB_WERROR=ON -DCB_BUILD_SDL=OFF -DCB_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target tsan_tests callbreak-server
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 900
# libFuzzer (clang): each parser of outside input for CB_FUZZ_SECONDS over fuzz/corpus.
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCB_FUZZ=ON -DCB_BUILD_SDL=OFF -DCB_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzzers
ctest --test-dir build/fuzz -j "$jobs" --output-on-failure
# clang-tidy over src/ and bench/ (.clang-tidy lists the checks and why some are left out).
# Its findings are listed but do not fail the run yet (CB_TIDY_STRICT=1 makes them fail).
if [ "${CB_TIDY_STRICT:-0}" = 1 ]; then
  CB_JOBS="$jobs" scripts/tidy.sh
else
  CB_JOBS="$jobs" scripts/tidy.sh || echo "clang-tidy: findings listed above (not failing the run)"
fi
