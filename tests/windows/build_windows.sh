#!/usr/bin/env bash
# Configures the "windows" preset (mingw-w64 cross-build) and builds what the
# Windows checks read and run. Runs inside the caller's build lock: takes none.
set -euo pipefail
cd "$1"
cmake --preset windows >/dev/null
targets=(unit_win32 dialog_probe)
if grep -q '^build src/quenlith\.exe:' build/windows/build.ninja; then
  targets+=(quenlith)
else
  targets+=(quenlith_image_probe)
fi
cmake --build --preset windows --target "${targets[@]}"
