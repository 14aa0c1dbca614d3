#!/usr/bin/env bash
# Installs what is missing, builds, and starts QuonConverter with the given arguments.
# Only the program's packages and targets: ./test.sh adds the tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUON_BUILD_TESTS=OFF -DQUON_BUILD_BENCH=OFF -DQUON_WARNINGS_AS_ERRORS=OFF >/dev/null
cmake --build build -j "$(nproc)"
exec build/converter/shell/quonconverter "$@"
