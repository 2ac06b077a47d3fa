#!/usr/bin/env bash
# Configures and builds the "windows" preset (mingw-w64 cross-build) from the
# Linux test run. Runs inside the caller's build lock: takes none itself.
set -euo pipefail
cd "$1"
cmake --preset windows >/dev/null
cmake --build --preset windows
