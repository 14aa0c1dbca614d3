#!/usr/bin/env bash
# Builds QuonConverter and starts it with the given arguments.
#   ./run.sh [arguments for quonconverter]
# Only the program's packages and targets: ./test.sh adds the tests and
# benchmarks. It builds in build-run/, apart from ./test.sh's build/ (whose
# warnings stop the build), so switching between the two rebuilds nothing.
# Run it as yourself: only installing missing packages needs root, and then
# it stops and names the command (sudo scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DQUON_BUILD_TESTS=OFF -DQUON_BUILD_BENCH=OFF -DQUON_WARNINGS_AS_ERRORS=OFF >/dev/null
cmake --build build-run -j "$(nproc)"
exec build-run/converter/shell/quonconverter "$@"
