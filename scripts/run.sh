#!/usr/bin/env bash
# Installs what is missing, builds the program and shows it at work.
#   scripts/run.sh            against a local stand-in of the service (the demo)
#   scripts/run.sh --service  against the real service, https://quenlith.io/app
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake --preset default >/dev/null
cmake --build --preset default --target quenlith
if [ "${1:-}" = --service ]; then
  exec build/default/src/quenlith
fi
exec demo/run.sh build/default/src/quenlith
