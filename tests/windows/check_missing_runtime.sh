#!/usr/bin/env bash
# The missing-runtime dialog under Wine and Xvfb (Wine has no WebView2 runtime):
#  1. dialog_probe.exe shows the dialog and prints what it holds; the window is
#     found on the X display by its title and dismissed with the keyboard;
#  2. quenlith.exe, when built, shows the same dialog, and once it is dismissed
#     ends with the setup failure on standard error and exit code 101.
#   check_missing_runtime.sh <windows build folder>
set -euo pipefail
win=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
export DISPLAY=$(cat "$win/wine-run/display")
# shellcheck source=dialog.sh
. "$here/dialog.sh"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

url="https://developer.microsoft.com/en-us/microsoft-edge/webview2"
content="Could not find the WebView2 Runtime.\\n\\nMake sure it is installed or download it from <A HREF=\"$url\">$url</A>\\n\\nYou may have it installed on another user account, but it is not available for this one.\\n"

# 1. The dialog's content, read back from its controls.
bash "$here/wine.sh" "$win" run "$win/tests/windows/dialog_probe.exe" >"$work/probe.out" 2>&1 &
pids+=($!)
id=$(find_dialog) || fail "no window titled Error appeared"
for _ in $(seq 1 50); do grep -q '^shown' "$work/probe.out" && break; sleep 0.2; done
out=$(tr -d '\r' <"$work/probe.out")
grep -qxF "title: Error" <<<"$out" || fail "title: $out"
grep -qxF "owner: none" <<<"$out" || fail "the dialog has an owner: $out"
grep -qxF "child SysLink: $content" <<<"$out" || fail "content differs: $out"
[ "$(grep -c '^child Button:' <<<"$out")" = 1 ] || fail "not exactly one button: $out"
grep -qxF "child Button: OK" <<<"$out" || fail "the button is not OK: $out"
how=$(dismiss "$id" "${pids[0]}") || fail "the dialog could not be dismissed"
wait "${pids[0]}" || true
echo "dialog: title Error, no owner, the 312-character content with its link, one OK button; $how"

# 2. The program itself.
exe="$win/src/quenlith.exe"
if [ ! -f "$exe" ]; then
  echo "quenlith.exe not built: program path not checked"
  exit 0
fi
out=$(expect_missing_runtime_exit "$win" "$exe" "$work") || fail "$out"
echo "quenlith.exe: $out"
