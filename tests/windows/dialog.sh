# Finding and dismissing the program's missing-runtime dialog on the X display
# of the Wine run (DISPLAY must be set). Sourced by the checks that meet it.

# Waits for the dialog window titled "Error" and prints its X id.
find_dialog() {
  for _ in $(seq 1 150); do
    id=$(xdotool search --name '^Error$' 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

# Dismisses the dialog <id> shown by process <pid> and says how. Escape first;
# Wine 8's task dialog ignores it (Windows closes a dialog made with
# TDF_ALLOW_DIALOG_CANCELLATION on Escape), so then the default button.
dismiss() {
  local id=$1 pid=$2
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  xdotool key Escape
  for _ in $(seq 1 10); do kill -0 "$pid" 2>/dev/null || { echo "closed by Escape"; return 0; }; sleep 0.2; done
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  xdotool key Return
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || { echo "closed by Return (Wine ignores Escape here)"; return 0; }; sleep 0.2; done
  return 1
}

# Runs the program <exe> (a Unix path) under wine.sh of the Windows build
# folder <win> until its missing-runtime dialog, dismisses it, and checks that
# the program then ends with the setup failure and exit code 101. Prints what
# happened; on a failure prints why and returns 1. <work> holds its output.
expect_missing_runtime_exit() {
  local win=$1 exe=$2 work=$3 app id how code
  bash "$(dirname "${BASH_SOURCE[0]}")/wine.sh" "$win" run "$exe" >"$work/app.out" 2>"$work/app.err" &
  app=$!
  if ! id=$(find_dialog); then
    kill "$app" 2>/dev/null || true
    echo "$exe showed no dialog titled Error"; return 1
  fi
  how=$(dismiss "$id" "$app") || true
  # wine.sh execs wine, whose exit code is the program's.
  code=0; wait "$app" || code=$?
  [ "$code" = 101 ] || { echo "$exe: exit code $code, not 101; stderr: $(cat "$work/app.err")"; return 1; }
  grep -qF "Failed to setup app: error encountered during setup hook: " "$work/app.err" \
    || { echo "$exe: no setup failure on stderr: $(cat "$work/app.err")"; return 1; }
  echo "dialog shown, $how; exit code 101 with: $(grep -F 'Failed to setup app' "$work/app.err" | head -1)"
}
