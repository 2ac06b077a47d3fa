#!/usr/bin/env bash
# Wine for the Windows checks, one prefix and one warm wineserver per run:
#   wine.sh <windows build folder> start      fresh prefix, Xvfb, wineserver -p
#   wine.sh <windows build folder> run <exe> [args...]
#   wine.sh <windows build folder> stop       ends what start began
set -euo pipefail
win=$(cd "$1" && pwd); action=$2; shift 2
export WINEPREFIX="$win/wineprefix" WINEDEBUG=-all LANG=C.UTF-8 WINEARCH=win64
# No debugger pop-ups, no Mono or Gecko installers, and no menu entries of
# the build machine's desktop for the shortcuts an installer makes.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d;winemenubuilder.exe=d"
state="$win/wine-run"

case $action in
  start)
    "$0" "$win" stop || true
    rm -rf "$WINEPREFIX" "$state"; mkdir -p "$state"
    # A private X display for the dialogs, on the first free number.
    exec 3<> <(:)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    read -r -t 20 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
    echo ":$display" >"$state/display"
    export DISPLAY=":$display"
    mkdir -p "$WINEPREFIX"
    wineserver -p >/dev/null 2>&1 </dev/null
    wineboot -i >"$state/wineboot.log" 2>&1 </dev/null || { cat "$state/wineboot.log" >&2; exit 1; }
    # wineboot has started the desktop process (explorer /desktop) with its
    # output in the log, so it holds no test's pipe open; the keeper holds
    # the desktop until stop, so no check's program has to start another.
    keeper="$win/tests/windows/desktop_keeper.exe"
    [ -f "$keeper" ] || { echo "no $keeper: build the windows preset first" >&2; exit 1; }
    wine "$keeper" >"$state/keeper.log" 2>&1 </dev/null 3>&- &
    echo "wine prefix ready on $DISPLAY"
    ;;
  run)
    export DISPLAY=$(cat "$state/display")
    exec wine "$@"
    ;;
  stop)
    [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null || true
    if [ -f "$state/xvfb.pid" ]; then kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true; rm -f "$state/xvfb.pid"; fi
    ;;
  *) echo "usage: $0 <windows build folder> start|run|stop" >&2; exit 2 ;;
esac
