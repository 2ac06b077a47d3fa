"""The harness's own environment: if one of these fails, every scenario's
result is meaningless, so they name the broken piece directly."""

import json
import socket
import subprocess

import gi
import pytest

from harness.wait import wait_for

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


@pytest.mark.parametrize("host", ["quenlith.io", "frontend.quenlith.io", "a.b.quenlith.io", "evil.example"])
def test_names_resolve_to_loopback_with_addrconfig(host):
    # The web engine asks with AI_ADDRCONFIG; it must still see /etc/hosts.
    infos = socket.getaddrinfo(host, 443, socket.AF_UNSPEC, socket.SOCK_STREAM, 0, socket.AI_ADDRCONFIG)
    assert {info[4][0] for info in infos} == {"127.0.0.1"}


def test_unresolvable_name_fails():
    with pytest.raises(socket.gaierror):
        socket.getaddrinfo("offline.quenlith.io", 443)


@pytest.mark.parametrize("host,port", [("quenlith.io", 443), ("www.quenlith.io", 8443), ("a.b.quenlith.io", 443),
                                       ("quenlith.io.evil.example", 443)])
def test_glib_networking_trusts_the_test_ca(site, host, port):
    # The same TLS stack and system trust store as the web engine (GnuTLS via GIO).
    site.page("/tls", "ok", host=host)
    client = Gio.SocketClient.new()
    client.set_tls(True)
    client.set_timeout(10)
    connection = client.connect_to_host(host, port, None)
    stream = connection.get_output_stream()
    stream.write_all(f"GET /tls HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode(), None)
    data = b""
    while True:
        chunk = connection.get_input_stream().read_bytes(4096, None).get_data()
        if not chunk:
            break
        data += chunk
    assert data.startswith(b"HTTP/1.1 200") and data.endswith(b"ok")
    assert site.wait_request("/tls", host=host).scheme == "https"


def test_untrusted_certificate_is_refused(tmp_path):
    # A self-signed certificate outside the test CA must not pass: proves trust is not blanket.
    key, cert = tmp_path / "k.pem", tmp_path / "c.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=quenlith.io", "-addext", "subjectAltName=DNS:quenlith.io", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    server = subprocess.Popen(["openssl", "s_server", "-quiet", "-accept", "127.0.0.1:9443", "-cert", cert,
                               "-key", key, "-www"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def answered():
            # curl's 7: the server is not listening yet.
            done = subprocess.run(["curl", "-sS", "--max-time", "5", "https://quenlith.io:9443/"],
                                  capture_output=True, text=True)
            return done if done.returncode != 7 else None
        done = wait_for(answered, 20, "openssl s_server never listened", interval=0.1)
        assert done.returncode == 60, done.stderr  # peer certificate cannot be authenticated
    finally:
        server.kill()
        server.wait()


def test_site_routes_reports_and_cors(site):
    site.page("/only-www", "www", host="www.quenlith.io")
    site.redirect("/go", "https://quenlith.io/app")
    curl = lambda *a: subprocess.run(["curl", "-sS", "--max-time", "10", *a], capture_output=True, text=True)
    assert curl("https://www.quenlith.io/only-www").stdout == "www"
    assert "not found" in curl("https://quenlith.io/only-www").stdout
    assert "302" in curl("-o", "/dev/null", "-w", "%{http_code} %{redirect_url}", "https://quenlith.io/go").stdout
    assert curl("http://evil.example/app").stdout.startswith("<!doctype html>")
    preflight = curl("-i", "-X", "OPTIONS", "-H", "Origin: https://evil.example",
                     "-H", "Access-Control-Request-Method: POST", "https://quenlith.io/report").stdout
    assert "Access-Control-Allow-Origin: https://evil.example" in preflight
    curl("-X", "POST", "-H", "Origin: https://frontend.quenlith.io", "-H", "Content-Type: application/json",
         "--data", json.dumps({"kind": "hello", "n": 1}), "https://quenlith.io/report")
    report = site.wait_report(lambda r: r.get("kind") == "hello")
    assert report["n"] == 1 and report.origin == "https://frontend.quenlith.io"
    assert [r.port for r in site.find("/app")] == [80]


def test_notification_server_records_calls(session_bus, notifications):
    out = session_bus.call(notifications.NAME, notifications.PATH, "org.freedesktop.Notifications.Notify",
                           "Quenlith", "uint32 0", "", "Title", "Body", "['default', 'Open']",
                           "{'desktop-entry': <'io.quenlith.desktop'>}", "int32 -1")
    assert out.strip() == "(uint32 1,)"
    n = notifications.wait(lambda n: n["summary"] == "Title")
    assert (n["app_name"], n["body"], n["actions"], n["hints"], n["expire_timeout"]) == \
        ("Quenlith", "Body", ["default", "Open"], {"desktop-entry": "io.quenlith.desktop"}, -1)
    caps = session_bus.call(notifications.NAME, notifications.PATH, "org.freedesktop.Notifications.GetCapabilities")
    assert "'body'" in caps


def test_notification_server_absent_by_default(session_bus):
    assert not session_bus.has_owner("org.freedesktop.Notifications")


def test_recorder_is_the_default_handler(desktop):
    env = dict(desktop.env(), PATH="/usr/bin:/bin")
    for uri in ("https://evil.example/x?y=1", "mailto:someone@example.org", "tel:+123"):
        subprocess.run(["gio", "open", uri], env=env, check=True, timeout=20)
        desktop.wait_launch(lambda args, uri=uri: args == [uri])
    desktop.set_default_handler(False)
    failed = subprocess.run(["gio", "open", "https://other.example/"], env=env, capture_output=True, timeout=20)
    assert failed.returncode != 0
