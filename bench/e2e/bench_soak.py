"""A day of use in minutes: the real program driven through in-app navigations,
notifications and bridge calls, and what its own process holds afterwards.

Legs, first with QUENLITH_BENCH_FIRST (100) of each, then with the rest:
- navigations: page after page on the service, each reached by a click on a
  link of the one before; each page also leaves one call with a wrong invoke key
  open, which the program holds until the page goes;
- notifications: awaited notify calls from the page, 10 at a time, until the
  recording notification server has every one;
- bridge calls: half granted (is_permission_granted from the service's page),
  half refused (the same call from a foreign frame), 25 at a time each.
Readings (2 s after each leg, and after a further 20 s idle at the end): VmRSS and
RssAnon of the program's own process, VmRSS of the tree by process, the program's
open descriptors (/proc/<pid>/fd) and threads (/proc/<pid>/task), by kind and name.
Growth from "after the first of each" to the end is flagged in the printout when
the program's VmRSS grows by more than 5 MiB or its descriptors or threads grow at all.

    QUENLITH_BINARY=... tests/e2e/run.sh ../../bench/e2e/bench_soak.py -s
    (QUENLITH_BENCH_NAVIGATIONS=1000, QUENLITH_BENCH_NOTIFICATIONS=1000,
     QUENLITH_BENCH_CALLS=10000, QUENLITH_BENCH_FIRST=100)

Prints figures; asserts nothing about them.
"""

import os
import time
from urllib.parse import parse_qs, urlsplit

from harness.control import CONTROL_JS, PageControl
from harness.pages import html
from harness.site import Response
from harness.wait import wait_for
from measure import counter_change, fd_kinds, memory_by_role, print_block, status_kib, thread_names

NAVIGATIONS = int(os.environ.get("QUENLITH_BENCH_NAVIGATIONS", "1000"))
NOTIFICATIONS = int(os.environ.get("QUENLITH_BENCH_NOTIFICATIONS", "1000"))
CALLS = int(os.environ.get("QUENLITH_BENCH_CALLS", "10000"))
FIRST = int(os.environ.get("QUENLITH_BENCH_FIRST", "100"))
GRANTED = "plugin:notification|is_permission_granted"

# many(n, lanes, call): n calls, `lanes` open at a time; how they settled, counted.
MANY_JS = """
window.many = async function (n, lanes, call) {
  var started = 0, counts = {};
  async function lane() {
    while (started < n) {
      var i = started++, outcome;
      try { outcome = 'resolved ' + JSON.stringify(await call(i)); } catch (e) { outcome = 'rejected ' + e; }
      counts[outcome] = (counts[outcome] || 0) + 1;
    }
  }
  var all = [];
  for (var l = 0; l < lanes; l++) all.push(lane());
  await Promise.all(all);
  return counts;
};
"""

FRAME_JS = MANY_JS + """
addEventListener('message', async function (e) {
  var counts = await many(e.data.calls, 25, function () { return window.__QUENLITH_IPC__.invoke('%s'); });
  parent.postMessage({frameCounts: counts}, '*');
});
""" % GRANTED

APP_JS = MANY_JS + """
window.frameCalls = function (n) {
  return new Promise(function (done) {
    addEventListener('message', function answer(e) {
      if (!e.data || !e.data.frameCounts) return;
      removeEventListener('message', answer);
      done(e.data.frameCounts);
    });
    document.getElementById('foreign').contentWindow.postMessage({calls: n}, '*');
  });
};
window.pageCalls = function (n) {
  return many(n, 25, function () { return window.__QUENLITH_IPC__.invoke('%s'); });
};
window.notifyMany = function (n, tag) {
  return many(n, 10, function (i) {
    return window.__QUENLITH_IPC__.invoke('plugin:notification|notify', {options: {title: tag + ' ' + i}});
  });
};
""" % GRANTED

APP_BODY = ("<iframe id=foreign src='https://evil.example/soak/frame' "
            "style='width:40px;height:40px;border:0'></iframe>")

NAV_PAGE = """<!doctype html><meta charset=utf-8><title>page %(i)d</title><a id=next href="%(next)s">next</a>
<script>
fetch('ipc://localhost/%(command)s', {method: 'POST', body: '{}',
  headers: {'Content-Type': 'application/json', 'Quenlith-Invoke-Key': '%(key)s'}}).catch(function () {});
addEventListener('load', function () { setTimeout(function () { document.getElementById('next').click(); }, 0); });
</script>"""


def reading(pid: int) -> dict:
    return {"rss": status_kib(pid, "VmRSS"), "anon": status_kib(pid, "RssAnon"), "tree": memory_by_role(pid),
            "fds": fd_kinds(pid), "threads": thread_names(pid)}


class Soak:
    def __init__(self, site, app, control, notifications):
        self.site, self.app, self.control, self.notifications = site, app, control, notifications
        self.last_nav = 0  # the page numbered so links to the app page again
        self.readings: list[tuple[str, dict]] = []
        self.legs: list[str] = []
        site.handler("/soak/nav", self.nav_page)
        site.page("/soak/frame", html(script=FRAME_JS), host="evil.example")

    def nav_page(self, request):
        i = int(parse_qs(urlsplit(request.path).query)["i"][0])
        following = f"/soak/nav?i={i + 1}" if i < self.last_nav else "/app"
        return Response(200, NAV_PAGE % {"i": i, "next": following, "command": GRANTED, "key": "0" * 32})

    def read(self, label, settle=2.0):
        time.sleep(settle)
        self.readings.append((label, reading(self.app.pid)))

    def navigate(self, n):
        """n page loads: the numbered pages, then the app page again."""
        self.last_nav = n - 1
        since = time.time()
        first = "/soak/nav?i=1" if n > 1 else "/app"
        self.control.run(f"setTimeout(function () {{ location.assign('{first}'); }}, 50), true")
        self.control.wait_page(since=since, timeout=30 + 3 * n)
        self.legs.append(f"{n} navigations in {time.time() - since:.1f} s")

    def notify(self, n, tag):
        t0 = time.time()
        counts = self.control.run(f"notifyMany({n}, '{tag}')", timeout=60 + n)
        shown = lambda: sum(1 for r in self.notifications.records() if r["summary"].startswith(tag + " "))  # noqa
        try:
            wait_for(lambda: shown() >= n, 60 + n / 10, "")
        except AssertionError:
            pass
        self.legs.append(f"{n} notifications in {time.time() - t0:.1f} s: page saw {counts}; "
                         f"the server has {shown()}")

    def calls(self, n):
        t0 = time.time()
        page, frame = self.control.run(f"Promise.all([pageCalls({n - n // 2}), frameCalls({n // 2})])",
                                       timeout=120 + n / 10)
        self.legs.append(f"{n} bridge calls in {time.time() - t0:.1f} s: service page {page}; foreign frame {frame}")

    def leg(self, navigations, notifications, calls, label):
        for n, run, what in ((navigations, self.navigate, "navigations"),
                             (notifications, lambda n: self.notify(n, f"soak-{label}"), "notifications"),
                             (calls, self.calls, "bridge calls")):
            if n > 0:
                run(n)
                self.read(f"{label}: +{n} {what}")


def report(soak: Soak, first_index: int) -> list[str]:
    lines = soak.legs + ["", f"{'reading':44s} {'UI VmRSS':>9s} {'RssAnon':>8s} {'web':>7s} {'network':>8s} "
                             f"{'tree':>7s} {'fds':>4s} {'threads':>7s}  (MiB)"]
    for label, r in soak.readings:
        tree = r["tree"]
        lines.append(f"{label:44s} {r['rss'] / 1024:9.1f} {r['anon'] / 1024:8.1f} {tree.get('web', 0) / 1024:7.1f} "
                     f"{tree.get('network', 0) / 1024:8.1f} {tree['total'] / 1024:7.1f} "
                     f"{sum(r['fds'].values()):4d} {sum(r['threads'].values()):7d}")
    base_label, base = soak.readings[first_index]
    for label, end in soak.readings[-2:]:
        grown = (end["rss"] - base["rss"]) / 1024
        fds, threads = sum(end["fds"].values()) - sum(base["fds"].values()), \
            sum(end["threads"].values()) - sum(base["threads"].values())
        lines += ["", f"from '{base_label}' to '{label}':",
                  f"  program VmRSS {grown:+.1f} MiB (RssAnon {(end['anon'] - base['anon']) / 1024:+.1f}, "
                  f"tree {(end['tree']['total'] - base['tree']['total']) / 1024:+.1f})"
                  + ("   <-- FLAG: over 5 MiB" if grown > 5 else ""),
                  f"  descriptors {fds:+d} ({counter_change(base['fds'], end['fds'])})"
                  + ("   <-- FLAG: descriptors grew" if fds > 0 else ""),
                  f"  threads {threads:+d} ({counter_change(base['threads'], end['threads'])})"
                  + ("   <-- FLAG: threads grew" if threads > 0 else "")]
    return lines


def test_soak(site, shell, notifications):
    control = PageControl(site)
    site.page("/app", html(body=APP_BODY, script=CONTROL_JS + APP_JS))
    app = shell.start()
    control.wait_page()
    soak = Soak(site, app, control, notifications)
    soak.read("after start", settle=3)
    first = (min(FIRST, NAVIGATIONS), min(FIRST, NOTIFICATIONS), min(FIRST, CALLS))
    soak.leg(*first, "first")
    first_index = len(soak.readings) - 1
    soak.leg(NAVIGATIONS - first[0], NOTIFICATIONS - first[1], CALLS - first[2], "rest")
    soak.read("end, after 20 s idle", settle=20)
    lines = report(soak, first_index)
    lines.append(f"program still running: {app.running()}; its standard error: {len(app.stderr_lines)} lines")
    print_block(f"soak: {NAVIGATIONS} navigations, {NOTIFICATIONS} notifications, {CALLS} bridge calls", lines)
