"""The fixture web site: https on 127.0.0.1:443 and :8443, plain http on :80.

Runs inside the test process, so tests set pages and read the request log
directly. Routes are per test (reset between tests); a route can be bound to
one host name or serve every host.
"""

from __future__ import annotations

import dataclasses
import http.server
import json
import socketserver
import ssl
import threading
import time
from typing import Callable, Iterable, Optional
from urllib.parse import parse_qs, urlsplit

from .wait import wait_for

DEFAULT_APP_PAGE = "<!doctype html><title>Fixture app</title><h1>Quenlith fixture app</h1>"

# Served on every host at /e2e.js: report(kind, data) posts to the site's log;
# e2eSettled(afterMs) is the barrier for effects that must not come (README.md, Waiting).
REPORT_JS = """
window.e2eReport = function (kind, data) {
  var body = JSON.stringify(Object.assign({kind: kind, href: location.href}, data || {}));
  // A report lost on its way (a navigation that starts cancels the document's
  // fetches) is sent again; the site keeps one copy of each.
  var sent = '/report?sent=' + Math.random().toString(36).slice(2);
  function send(tries) {
    return fetch(sent, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: body})
      .catch(function () {
        if (tries > 1) return new Promise(function (done) { setTimeout(done, 100); }).then(function () { return send(tries - 1); });
      });
  }
  return send(5);
};
// Resolves after a timer of afterMs (so after the page's own timers of that
// length or shorter, set before) and then three command calls to the program,
// one after another; a refused call is answered too. The page's process talks
// to the program over one ordered channel, so whatever it had sent before (a
// navigation's policy question, its failure, a key or a click the page let
// through, a title) was dealt with before the first answer. Each round trip
// also lets the page's process act on answers the program sent meanwhile, so
// a chain of such steps (question, answer, failure) is covered too.
window.e2eSettled = function (afterMs) {
  var ipc = window.__QUENLITH_IPC__;
  function wait(ms) { return new Promise(function (done) { setTimeout(done, ms); }); }
  function roundTrip() {
    var call = ipc ? ipc.invoke('plugin:notification|is_permission_granted', {}) : Promise.resolve();
    return call.then(function () {}, function () {}).then(function () { return wait(0); });
  }
  return wait(afterMs || 0).then(roundTrip).then(roundTrip).then(roundTrip);
};
"""


@dataclasses.dataclass
class Request:
    time: float
    scheme: str
    port: int
    method: str
    host: str  # from the Host header, lower case, without the port
    path: str  # as sent, query included
    headers: dict  # lower-case names
    body: bytes

    @property
    def route(self) -> str:
        return urlsplit(self.path).path

    def header(self, name: str, default=None):
        return self.headers.get(name.lower(), default)


@dataclasses.dataclass
class Response:
    status: int = 200
    # An iterable of bytes instead is sent chunk by chunk as it yields (a slow download).
    body: bytes | str | Iterable[bytes] = b""
    content_type: str = "text/html; charset=utf-8"
    headers: dict = dataclasses.field(default_factory=dict)


@dataclasses.dataclass
class Report:
    time: float
    host: str
    origin: Optional[str]
    data: object

    def get(self, key, default=None):
        return self.data.get(key, default) if isinstance(self.data, dict) else default

    def __getitem__(self, key):
        return self.data[key]


class Site:
    def __init__(self):
        self._lock = threading.Lock()
        self._routes: dict[tuple[Optional[str], str], Callable[[Request], Response]] = {}
        self.requests: list[Request] = []
        self.reports: list[Report] = []
        self._reports_sent: set[str] = set()
        # Sent with every HTML document, whichever handler serves it.
        self.document_headers: dict[str, str] = {}
        self.reset()

    # ---- set-up, from tests -------------------------------------------------
    def reset(self):
        with self._lock:
            self._routes.clear()
            self.requests.clear()
            self.reports.clear()
            self._reports_sent.clear()
            self.document_headers = {}
        self.page("/app", DEFAULT_APP_PAGE)

    def page(self, path: str, body: str | bytes, *, host: Optional[str] = None, status: int = 200,
             content_type: str = "text/html; charset=utf-8", headers: Optional[dict] = None):
        """Serve body at path (on every host, or only on host)."""
        response = Response(status, body, content_type, dict(headers or {}))
        self.handler(path, lambda request: response, host=host)

    def redirect(self, path: str, location: str, *, status: int = 302, host: Optional[str] = None):
        self.handler(path, lambda request: Response(status, b"", headers={"Location": location}), host=host)

    def handler(self, path: str, fn: Callable[[Request], Response], *, host: Optional[str] = None):
        """fn(request) -> Response, for answers that depend on the request."""
        with self._lock:
            self._routes[(host.lower() if host else None, path)] = fn

    # ---- reading, from tests ------------------------------------------------
    def find(self, path: Optional[str] = None, host: Optional[str] = None, method: Optional[str] = None):
        with self._lock:
            return [r for r in self.requests
                    if (path is None or r.route == path or r.path == path)
                    and (host is None or r.host == host.lower())
                    and (method is None or r.method == method)]

    def wait_request(self, path: Optional[str] = None, host: Optional[str] = None,
                     method: Optional[str] = "GET", timeout: float = 30) -> Request:
        found = wait_for(lambda: self.find(path, host, method), timeout,
                         f"no {method or ''} request for {host or '*'}{path or ''}; saw {self.summary()}")
        return found[0]

    def wait_report(self, predicate: Callable[[Report], bool] = lambda r: True, timeout: float = 30,
                    what: str = "report") -> Report:
        def match():
            with self._lock:
                return next((r for r in self.reports if predicate(r)), None)
        return wait_for(match, timeout, lambda: f"no matching {what}; reports: {[r.data for r in self.reports]}")

    def summary(self) -> list[str]:
        with self._lock:
            return [f"{r.method} {r.scheme}://{r.host}:{r.port}{r.path}" for r in self.requests]

    # ---- serving --------------------------------------------------------------
    def _answer(self, request: Request) -> Response:
        with self._lock:
            self.requests.append(request)
            fn = self._routes.get((request.host, request.route)) or self._routes.get((None, request.route))
        if request.route == "/report":
            return self._report(request)
        if fn is not None:
            return fn(request)
        if request.route == "/e2e.js":
            return Response(200, REPORT_JS, "text/javascript")
        if request.route == "/favicon.ico":
            return Response(404, b"")
        return Response(404, "<!doctype html><title>Not found</title>not found")

    def _report(self, request: Request) -> Response:
        origin = request.header("origin")
        cors = {"Access-Control-Allow-Origin": origin or "*",
                "Access-Control-Allow-Methods": "POST, OPTIONS",
                "Access-Control-Allow-Headers": request.header("access-control-request-headers", "content-type"),
                "Access-Control-Allow-Private-Network": "true",
                "Vary": "Origin"}
        if request.method == "OPTIONS":
            return Response(204, b"", headers=cors)
        try:
            data = json.loads(request.body.decode() or "null")
        except ValueError:
            data = request.body.decode(errors="replace")
        sent = parse_qs(urlsplit(request.path).query).get("sent", [None])[0]
        with self._lock:
            if sent is None or sent not in self._reports_sent:
                self._reports_sent.add(sent)
                self.reports.append(Report(request.time, request.host, origin, data))
        return Response(204, b"", headers=cors)


def _handler_class(site: Site, scheme: str, port: int):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        timeout = 60  # idle keep-alive connections are dropped after this

        def log_message(self, *args):
            pass

        def _serve(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            host = (self.headers.get("Host") or "").lower()
            if host.startswith("["):
                host = host[: host.find("]") + 1]
            else:
                host = host.split(":")[0]
            request = Request(time.time(), scheme, port, self.command, host, self.path,
                              {k.lower(): v for k, v in self.headers.items()}, body)
            try:
                response = site._answer(request)
            except Exception as error:  # a broken fixture handler must show, not hang the page
                response = Response(500, f"fixture handler failed: {error!r}", "text/plain")
            streamed = not isinstance(response.body, (bytes, str))
            payload = response.body.encode() if isinstance(response.body, str) else response.body
            self.send_response(response.status)
            names = {k.lower() for k in response.headers}
            if response.content_type.startswith("text/html") and "content-type" not in names:
                for name, value in site.document_headers.items():
                    if name.lower() not in names:
                        self.send_header(name, value)
            if response.status not in (204, 304) and "content-type" not in names:
                self.send_header("Content-Type", response.content_type)
            if "cache-control" not in names:
                self.send_header("Cache-Control", "no-store")
            for name, value in response.headers.items():
                self.send_header(name, value)
            if streamed:
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for chunk in payload:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                    self.wfile.flush()
                self.wfile.write(b"0\r\n\r\n")
                return
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(payload)

        do_GET = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_HEAD = do_PATCH = _serve

    return Handler


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, handler, tls: Optional[ssl.SSLContext]):
        self._tls = tls
        super().__init__(address, handler)

    def get_request(self):
        sock, address = super().get_request()
        if self._tls:
            # The handshake runs in the connection's own thread, on first read.
            sock = self._tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def finish_request(self, request, client_address):
        if self._tls:
            try:
                request.settimeout(30)
                request.do_handshake()
            except (OSError, ssl.SSLError):
                return
        super().finish_request(request, client_address)

    def shutdown_request(self, request):
        if self._tls:
            try:
                request.settimeout(2)
                request.unwrap()  # close_notify: GnuTLS treats a bare close as truncation
            except (OSError, ssl.SSLError, ValueError):
                pass
        super().shutdown_request(request)

    def handle_error(self, request, client_address):
        pass  # clients that drop connections are normal for a browser


class SiteServers:
    """The listening sockets; one Site behind all of them."""

    def __init__(self, cert: str, key: str, https_ports=(443, 8443), http_ports=(80,), site: Optional[Site] = None):
        self.site = site or Site()
        self._cert, self._key = cert, key
        self._servers: dict[int, _Server] = {}
        self._threads = []
        for port in https_ports:
            self.listen(port)
        for port in http_ports:
            self.listen(port, tls=False)

    def listen(self, port: int, tls: bool = True, cert: Optional[str] = None, key: Optional[str] = None):
        """Serve the site on port (again), with another certificate when given."""
        context = None
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert or self._cert, key or self._key)
            context.set_alpn_protocols(["http/1.1"])
        server = _Server(("127.0.0.1", port), _handler_class(self.site, "https" if tls else "http", port), context)
        self._servers[port] = server
        thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self._threads.append(thread)
        thread.start()

    def stop(self, port: int):
        """Nothing listens on port until listen() again: connections are refused."""
        server = self._servers.pop(port)
        server.shutdown()
        server.server_close()

    def close(self):
        for port in list(self._servers):
            self.stop(port)
