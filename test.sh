#!/usr/bin/env bash
# Builds the program, the tests and the benchmarks, and runs every test
# (windowed tests under Xvfb); any compiler warning stops the build.
#   ./test.sh           Release build with assertions in build/
#   ./test.sh --asan    the same suite under AddressSanitizer + UBSan in build-asan/
#   ./test.sh --tsan    the same suite under ThreadSanitizer in build-tsan/
#   extra arguments after the options go to ctest (e.g. ./test.sh -R Lz)
# ./run.sh builds in build-run/, so the two never rebuild each other's files.
# Run it as yourself: only installing missing packages needs root, and then
# it stops and names the command (sudo scripts/install-deps.sh --tests).
set -euo pipefail
cd "$(dirname "$0")"

build_dir=build
cmake_args=(-DCMAKE_BUILD_TYPE=Release -DQUON_BUILD_TESTS=ON -DQUON_BUILD_BENCH=ON -DQUON_WARNINGS_AS_ERRORS=ON)
if [ "${1:-}" = "--asan" ]; then
  shift
  build_dir=build-asan
  cmake_args+=(-DQUON_SANITIZE=ON -DQUON_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
elif [ "${1:-}" = "--tsan" ]; then
  shift
  build_dir=build-tsan
  cmake_args+=(-DQUON_TSAN=ON -DQUON_BUILD_BENCH=OFF)
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp}
fi

scripts/install-deps.sh --tests
cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)" "$@"
