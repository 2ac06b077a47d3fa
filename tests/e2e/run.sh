#!/usr/bin/env bash
# Runs the end-to-end tests inside private mount, network and PID namespaces:
# the names the program contacts resolve to a local https server whose
# certificate is signed by a CA made for this run, and nothing leaves loopback.
# When the namespace's first process ends, the kernel ends every process that
# is still inside, so no server, display or program outlives the run.
#
#   QUENLITH_BINARY=build/e2e/src/quenlith tests/e2e/run.sh [pytest args...]
#   tests/e2e/run.sh --exec COMMAND [ARGS...]   (any program, in the same set-up)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${QUENLITH_E2E_INSIDE:-}" ]; then
  user_ns=()
  [ "$(id -u)" -eq 0 ] || user_ns=(--user --map-root-user)
  export QUENLITH_E2E_INSIDE=1
  exec unshare "${user_ns[@]}" --mount --net --pid --fork --kill-child --mount-proc \
    --propagation private "$0" "$@"
fi

work=$(mktemp -d /tmp/quenlith-e2e.XXXXXX)
cleanup() {
  # Everything started below is ours and inside the namespace: stop it all
  # before the bind mounts and files go away.
  for pid in $(ps -e -o pid= | tr -d ' '); do
    [ "$pid" -ne $$ ] && [ "$pid" -ne 1 ] && kill -9 "$pid" 2>/dev/null || true
  done
  umount /tmp/.X11-unix /etc/hosts /etc/resolv.conf /etc/ssl/certs/ca-certificates.crt 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Network: loopback only. The second loopback address makes glibc's
# getaddrinfo (AI_ADDRCONFIG) see a configured IPv4 address, without which
# it answers nothing from /etc/hosts for the web engine's lookups.
ip link set lo up
ip addr add 127.0.0.2/8 dev lo

# Name resolution: the service's hosts and a few foreign ones on 127.0.0.1;
# offline.quenlith.io is left out on purpose and fails to resolve; DNS
# queries go nowhere but loopback.
hosts=(quenlith.io frontend.quenlith.io www.quenlith.io app.quenlith.io a.b.quenlith.io
       evil.example sub.evil.example quenlith.io.evil.example xquenlith.io
       notquenlith.io quenlith.io.example other.example)
{
  echo "127.0.0.1 localhost"
  for h in "${hosts[@]}"; do echo "127.0.0.1 $h"; done
} >"$work/hosts"
echo "nameserver 127.0.0.1" >"$work/resolv.conf"
mount --bind "$work/hosts" /etc/hosts
mount --bind "$work/resolv.conf" /etc/resolv.conf

# TLS: a CA made now, a server certificate for every name above, and the CA
# as the system's only trust anchor (read by glib-networking/GnuTLS, curl
# and Python alike).
"$here/../../scripts/local-ca.sh" "$work" "Quenlith e2e test CA" "${hosts[@]}" "*.quenlith.io" "*.b.quenlith.io"
mount --bind "$work/ca.crt" /etc/ssl/certs/ca-certificates.crt

# X: the display's socket in the file system is this run's own. Xvfb takes the
# first display number whose lock looks free, and a lock made in another PID
# namespace (Wine's checks run their own Xvfb beside this suite) looks stale
# from here: with a shared /tmp/.X11-unix the other server's socket replaced
# ours, and the demo, which reaches the display through the file system from
# its own network namespace, drew its window on the other display.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
mkdir -m 1777 "$work/x11-unix"
mount --bind "$work/x11-unix" /tmp/.X11-unix

export QUENLITH_E2E_WORK="$work"
export QUENLITH_E2E_CERT="$work/server.crt" QUENLITH_E2E_KEY="$work/server.key" QUENLITH_E2E_CA="$work/ca.crt"
export QUENLITH_E2E_HOSTS="${hosts[*]}"
export PYTHONDONTWRITEBYTECODE=1

set +e
if [ "${1:-}" = "--exec" ]; then
  shift
  "$@"
  rc=$?
else
  cd "$here"
  /usr/bin/python3 -m pytest -p no:cacheprovider --basetemp "$work/pytest" "$@"
  rc=$?
fi
set -e
exit $rc
