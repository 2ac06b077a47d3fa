#!/usr/bin/env bash
# Runs the URL unit tests under Wine and prints each web-platform-tests count
# beside the Linux build's:
#   url_counts.sh <windows build folder> <Linux unit_url program>
# Passes when the Windows run passes; the Linux run only supplies its counts
# (its own ctest test judges it).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
win=$1 linux=$2

windows_out=$(bash "$here/wine.sh" "$win" run "$win/tests/windows/unit_url.exe" 2>&1)
status=$?
echo "$windows_out"
if [ -x "$linux" ]; then
  linux_out=$("$linux" --gtest_filter='*Wpt*' 2>&1)
else
  linux_out=""
fi

# "<suite>: <passed>/<total>[ (notes)]" lines; the rest is gtest's.
count() { grep -E "^$1: [0-9]+/[0-9]+" <<<"$2" | head -n1 | cut -d' ' -f2-; }
echo
echo "web-platform-tests counts:"
for suite in $(grep -oE '^[A-Za-z0-9]+: [0-9]+/[0-9]+' <<<"$windows_out" | cut -d: -f1); do
  echo "$suite: linux $(count "$suite" "$linux_out" || true), windows $(count "$suite" "$windows_out")"
done | sed 's/linux ,/linux (not built),/'
exit $status
