"""Running script in the page that the program shows, from a test.

A page that includes CONTROL_JS (after /e2e.js) long-polls the site for
commands and reports each command's value (a promise is awaited). Tests read
a page's live state with it, e.g. whether a variable set at load is still
there after a click, or start work in the page at a moment they choose.

    control = PageControl(site)
    site.page("/app", html(script=CONTROL_JS))
    control.wait_page()                      # the page has synchronised
    assert control.run("location.href") == "https://quenlith.io/app"
    control.run("e2eAfterAnswer(function () { location.href = '/next'; })")   # answers, then leaves

Commands are kept in order with increasing ids; a page that has just loaded
starts after the newest one, so a new document never replays old commands.
"""

from __future__ import annotations

import json
import threading
import time
from urllib.parse import parse_qs, urlsplit

from .site import Response

CONTROL_JS = """
(function () {
  var last = -1;
  // A command that leaves the document does so through e2eAfterAnswer: WebKit
  // cancels the document's fetches once a navigation starts, the answer's too.
  var afterAnswer = [];
  window.e2eAfterAnswer = function (action) { afterAnswer.push(action); return true; };
  function run(command) {
    var value;
    try { value = Promise.resolve((0, eval)(command.js)); } catch (e) { value = Promise.reject(e); }
    value.then(function (v) {
      return e2eReport('control', {id: command.id, value: v === undefined ? null : v});
    }, function (e) {
      return e2eReport('control', {id: command.id, error: String(e && e.message || e)});
    }).then(function () {
      afterAnswer.splice(0).forEach(function (action) { setTimeout(action, 0); });
    });
  }
  function poll() {
    fetch('/control?after=' + last, {cache: 'no-store'}).then(function (r) { return r.json(); })
      .then(function (command) {
        var first = last < 0;
        last = command.id;
        if (first) e2eReport('control-ready', {});
        else if (command.js) run(command);
      })
      .catch(function () { return new Promise(function (done) { setTimeout(done, 200); }); })
      .then(poll);
  }
  poll();
})();
"""


class PageControl:
    def __init__(self, site, poll_seconds: float = 5):
        self.site = site
        self.poll_seconds = poll_seconds
        self._commands: list[str] = []
        self._changed = threading.Condition()
        site.handler("/control", self._serve)

    def _serve(self, request) -> Response:
        after = int(parse_qs(urlsplit(request.path).query).get("after", ["-1"])[0])
        with self._changed:
            if after < 0:
                answer = {"id": len(self._commands), "js": None}
            else:
                self._changed.wait_for(lambda: len(self._commands) > after, self.poll_seconds)
                if len(self._commands) > after:
                    answer = {"id": after + 1, "js": self._commands[after]}
                else:
                    answer = {"id": after, "js": None}
        return Response(200, json.dumps(answer), "application/json")

    def wait_page(self, since: float | None = None, timeout: float = 30, href: str | None = None):
        """The report of a page that is ready for commands (newer than `since`, at `href` if given)."""
        return self.site.wait_report(
            lambda r: r.get("kind") == "control-ready" and (since is None or r.time >= since)
            and (href is None or r.get("href") == href),
            timeout, what=f"controllable page{' at ' + href if href else ''}")

    def run(self, js: str, timeout: float = 30):
        """Evaluate `js` in the current page; its value (awaited if a promise). A thrown error fails.
        A page replaced before it answered (the program sent it back, say) is asked again as the new page."""
        deadline = time.monotonic() + timeout
        while True:
            issued = time.time()
            with self._changed:
                self._commands.append(js)
                number = len(self._commands)
                self._changed.notify_all()
            report = self.site.wait_report(
                lambda r: (r.get("kind") == "control" and r.get("id") == number)
                or (r.get("kind") == "control-ready" and r.time > issued),
                max(deadline - time.monotonic(), 0.1), what=f"answer to command {number} ({js[:60]!r})")
            if report.get("kind") == "control":
                break
        if "error" in report.data:
            raise AssertionError(f"page script {js[:80]!r} threw: {report['error']}")
        return report.get("value")

    def settled(self, after_ms: int = 0, timeout: float = 30):
        """Barrier: returns once the page has round-tripped through the program (e2eSettled in /e2e.js),
        after a page timer of `after_ms` (pass the delay of a setTimeout that started the action)."""
        self.run(f"e2eSettled({int(after_ms)}).then(function () {{ return true; }})", timeout)

    def now(self) -> float:
        return time.time()
