"""Hands the demo's links to the desktop outside its namespaces.

The program inside the demo's network namespace has no network, so its
default handler for http, https, mailto and tel is this script in `send`
mode: it passes the address over a Unix socket to this script in `listen`
mode, which runs outside and opens the address with the desktop's default
handler (the user's browser or mail program).

    relay.py listen SOCKET    outside: open each address received
    relay.py send SOCKET URL  inside: the default handler
"""

import os
import shutil
import socket
import subprocess
import sys
from urllib.parse import urlsplit

SCHEMES = {"http", "https", "mailto", "tel"}
LIMIT = 8192


def opener():
    # GIO's opener follows the desktop's default handlers (mimeapps.list).
    if shutil.which("gio"):
        return ["gio", "open"]
    return ["xdg-open"]


def listen(path):
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    os.chmod(path, 0o600)
    server.listen(8)
    while True:
        conn, _ = server.accept()
        with conn:
            conn.settimeout(5)
            try:
                data = conn.recv(LIMIT)
            except OSError:
                continue
        url = data.decode("utf-8", "replace").strip()
        # Only what a browser or mail program opens; never a file or a program.
        if "\n" in url or urlsplit(url).scheme.lower() not in SCHEMES:
            print(f"demo relay: not opening {url!r}", file=sys.stderr, flush=True)
            continue
        print(f"demo relay: opening {url} outside the demo", flush=True)
        subprocess.Popen([*opener(), url], stdin=subprocess.DEVNULL, start_new_session=True)


def send(path, url):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
        conn.connect(path)
        conn.sendall(url.encode("utf-8")[:LIMIT])


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "listen":
        listen(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "send":
        send(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
