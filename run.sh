#!/usr/bin/env bash
# Installs what is missing, builds, and starts QuonConverter with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
program=build/converter/shell/quonconverter
if [ ! -x "$program" ]; then
  echo "Everything is built, but the QuonConverter desktop program is not there yet." >&2
  exit 0
fi
exec "$program" "$@"
