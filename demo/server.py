"""The demo's stand-in for the service: the pages under site/ on https port
443 for quenlith.io and its subdomains, and a widget on widgets.example.
Runs inside the demo's private namespaces (demo/run.sh); prints each request.

    server.py CERT KEY
"""

import sys
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness.site import Site, SiteServers  # noqa: E402  (the e2e suite's small https server)

SITE = Path(__file__).resolve().parent / "site"
PAGES = {  # path: (file, content type)
    "/app": ("app.html", "text/html; charset=utf-8"),
    "/inside": ("inside.html", "text/html; charset=utf-8"),
    "/styles.css": ("styles.css", "text/css"),
    "/demo.js": ("demo.js", "text/javascript"),
    "/files/demo-report.txt": ("demo-report.txt", "text/plain; charset=utf-8"),
}


class LoggedSite(Site):
    def _answer(self, request):
        print(f"demo server: {request.method} {request.scheme}://{request.host}{request.path}", flush=True)
        return super()._answer(request)


def main():
    cert, key = sys.argv[1], sys.argv[2]
    site = LoggedSite()
    SiteServers(cert, key, https_ports=(443,), http_ports=(), site=site)
    for path, (name, content_type) in PAGES.items():
        site.page(path, (SITE / name).read_bytes(), content_type=content_type)
    site.page("/widget", (SITE / "widget.html").read_bytes(), host="widgets.example")
    print("demo server: serving https://quenlith.io/app", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
