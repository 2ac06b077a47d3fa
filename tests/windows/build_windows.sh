#!/usr/bin/env bash
# Configures the "windows" preset (mingw-w64 cross-build) and builds what the
# Windows checks read and run. Runs inside the caller's build lock: takes none.
# quenlith.exe and the image probe are linked one after the other (both write
# quenlith_desktop.pdb); the probe stands in when the program cannot be built.
# With the program comes its installer.
set -euo pipefail
cd "$1"
cmake --preset windows >/dev/null
cmake --build --preset windows --target unit_win32 unit_url dialog_probe desktop_keeper launch_conditions
if cmake --build --preset windows --target quenlith; then
  echo "quenlith.exe built"
  # A copy of the program beside the stand-in WebView2 runtime.
  cmake --build --preset windows --target standin_app
  # The installer, when wixl is there to make it.
  if command -v wixl >/dev/null; then cmake --build --preset windows --target quenlith_msi; fi
else
  echo "quenlith.exe could not be built for Windows: the checks read the image probe instead" >&2
  rm -f build/windows/src/quenlith.exe
  cmake --build --preset windows --target quenlith_image_probe
fi
