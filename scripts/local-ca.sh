#!/usr/bin/env bash
# Makes a throwaway certificate authority and a server certificate for the
# given names (and 127.0.0.1) in DIR: ca.crt, server.crt, server.key. Used by
# the end-to-end tests and the demo, inside namespaces where ca.crt is bound
# over the system's trust store.
#   local-ca.sh DIR "Name of the CA" NAME...
set -euo pipefail
dir=$1 ca_name=$2
shift 2
san="IP:127.0.0.1"
for h in "$@"; do san="$san,DNS:$h"; done
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$ca_name" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout ca.key -out ca.crt 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" >server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.crt 2>/dev/null
rm -f ca.key server.csr server.ext ca.srl
