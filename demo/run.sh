#!/usr/bin/env bash
# Runs the program against a local stand-in of the service (server.py and
# site/), inside private user, mount, network and PID namespaces:
# quenlith.io and its subdomains resolve to the stand-in, whose throwaway
# certificate authority is trusted only in there. The window shows on the
# user's own display, notifications go to the user's own notification
# server, and links handed to the desktop leave through relay.py to the
# user's own browser. Nothing outside changes; nothing is left running.
#   demo/run.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
hosts=(quenlith.io www.quenlith.io app.quenlith.io frontend.quenlith.io widgets.example)

if [ -z "${QUENLITH_DEMO_WORK:-}" ]; then
  program=$(realpath "$1")
  if ! unshare --user --map-root-user --mount --net true 2>/dev/null; then
    echo "quenlith demo: user namespaces are not available here; run 'scripts/run.sh --service' for the real service" >&2
    exit 1
  fi
  work=$(mktemp -d /tmp/quenlith-demo.XXXXXX)
  echo "quenlith demo: a local stand-in of quenlith.io in private namespaces; this run's files are in $work"
  /usr/bin/python3 "$here/relay.py" listen "$work/relay.sock" &
  relay=$!
  trap 'kill "$relay" 2>/dev/null; wait "$relay" 2>/dev/null || true; rm -rf "$work"' EXIT
  for _ in $(seq 50); do [ -S "$work/relay.sock" ] && break; sleep 0.1; done
  set +e
  QUENLITH_DEMO_WORK=$work unshare --user --map-root-user --mount --net --pid --fork --kill-child --mount-proc \
    --propagation private "$0" "$program"
  rc=$?
  set -e
  exit $rc
fi

# Inside the namespaces. When this script ends, the kernel ends everything
# else in here (the PID namespace's first process is gone).
program=$1 work=$QUENLITH_DEMO_WORK
ip link set lo up
ip addr add 127.0.0.2/8 dev lo   # else glibc's lookups ignore /etc/hosts
{
  echo "127.0.0.1 localhost"
  for h in "${hosts[@]}"; do echo "127.0.0.1 $h"; done
} >"$work/hosts"
echo "nameserver 127.0.0.1" >"$work/resolv.conf"
"$here/../scripts/local-ca.sh" "$work" "Quenlith demo CA (this run only)" "${hosts[@]}"
mount --bind "$work/hosts" /etc/hosts
mount --bind "$work/resolv.conf" /etc/resolv.conf
mount --bind "$work/ca.crt" /etc/ssl/certs/ca-certificates.crt

# A desktop of the demo's own: its profile and downloads stay in the run's
# folder, and the default handler of web, mail and telephone links is the relay.
mkdir -p "$work/home" "$work/data/applications" "$work/config" "$work/cache"
cat >"$work/data/applications/quenlith-demo-relay.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Quenlith demo relay
Exec=/usr/bin/python3 "$here/relay.py" send "$work/relay.sock" %u
NoDisplay=true
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;
ENTRY
{
  echo "[Default Applications]"
  for s in http https mailto tel; do echo "x-scheme-handler/$s=quenlith-demo-relay.desktop"; done
} >"$work/config/mimeapps.list"

/usr/bin/python3 "$here/server.py" "$work/server.crt" "$work/server.key" &
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null && break; sleep 0.1; done

export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
"$program"
