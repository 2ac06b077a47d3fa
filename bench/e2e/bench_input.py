"""Input to paint: a key press that the page answers by changing its colour,
timed until the window's pixels change, while the program is idle and while a
foreign frame floods the bridge with large bodies (1 MiB by default).

Key events go through the XTest extension (as xdotool sends them) from our own
X connection, which then polls the window's centre every millisecond. Floods,
two loops at a time in a small frame from evil.example:
- "refused calls": invoke() with a large argument, which the allow-list refuses;
- "wrong key": large POSTs to the bridge with a wrong invoke key (never answered:
  each is aborted after 200 ms and the next one sent).
Besides the latencies: how many bodies the frame sent, the CPU share of the
program's process and of the engine's while it ran, and the program's VmRSS.

    QUENLITH_BINARY=... tests/e2e/run.sh ../../bench/e2e/bench_input.py -s
    (QUENLITH_BENCH_PRESSES=n presses per condition, 100 by default;
     QUENLITH_BENCH_FLOOD_MIB=n MiB per body, 1 by default)

Prints figures; asserts nothing about them.
"""

import os
import random
import statistics
import time

from harness.control import CONTROL_JS, PageControl
from harness.pages import html
from measure import XConnection, cpu_by_role, mib, percentile, print_block, same_colour, status_kib

PRESSES = int(os.environ.get("QUENLITH_BENCH_PRESSES", "100"))
BODY_MIB = int(os.environ.get("QUENLITH_BENCH_FLOOD_MIB", "1"))
GRANTED = "plugin:notification|is_permission_granted"

PAGE_JS = """
var colours = ['rgb(32, 64, 128)', 'rgb(192, 64, 32)'], shown = 0;
document.body.style.background = colours[0];
addEventListener('keydown', function (e) {
  if (e.key !== 'a') return;
  e.preventDefault();
  shown = 1 - shown;
  document.body.style.background = colours[shown];
}, true);
window.flood = function (kind) {
  var frame = document.getElementById('flood').contentWindow;
  if (kind) { frame.postMessage({flood: kind}, '*'); return true; }
  return new Promise(function (done) {
    addEventListener('message', function answer(e) {
      if (e.data && e.data.flooded) { removeEventListener('message', answer); done(e.data.flooded); }
    });
    frame.postMessage({flood: null}, '*');
  });
};
"""

# Each lane waits for a timer between calls, so a call that fails at once
# cannot spin the frame's thread without end.
FLOOD_JS = """
var big = 'x'.repeat(%(mib)d << 20), running = null, sent, answered, failures, firstFailure, started;
function one(kind) {
  if (kind === 'refused calls') return window.__QUENLITH_IPC__.invoke('%(command)s', {pad: big});
  var abort = new AbortController();
  setTimeout(function () { abort.abort(); }, 200);
  return fetch('ipc://localhost/%(command)s', {method: 'POST', body: big, signal: abort.signal,
    headers: {'Content-Type': 'application/json', 'Quenlith-Invoke-Key': '%(key)s'}});
}
async function lane(kind) {
  while (running === kind) {
    sent++;
    try {
      await one(kind);
      answered++;
    } catch (e) {
      if (String(e).indexOf('not allowed') >= 0) answered++;
      else if (failures++ === 0) firstFailure = String(e);
    }
    await new Promise(function (done) { setTimeout(done, 0); });
  }
}
addEventListener('message', function (e) {
  if (e.data.flood) {
    running = e.data.flood; sent = answered = failures = 0; firstFailure = null; started = performance.now();
    lane(running); lane(running);
  } else {
    running = null;
    parent.postMessage({flooded: {sent: sent, answered: answered, failures: failures, firstFailure: firstFailure,
                                  seconds: (performance.now() - started) / 1000}}, '*');
  }
});
""" % {"command": GRANTED, "key": "0" * 32, "mib": BODY_MIB}

BODY = ("<iframe id=flood src='https://evil.example/flood' "
        "style='position:fixed;left:0;top:0;width:40px;height:40px;border:0'></iframe>")


def presses(conn, window, n):
    """Latencies (ms) from key press to changed pixels, and how many presses never showed."""
    width, height, _ = conn.size(window)
    x, y = width // 2, height // 2
    latencies, missed = [], 0
    for _ in range(n):
        before = conn.pixel(window, x, y)
        t0 = time.perf_counter()
        conn.key("a", True)
        conn.key("a", False)
        while time.perf_counter() - t0 < 5:
            if not same_colour(conn.pixel(window, x, y), before, 0):
                latencies.append(1000 * (time.perf_counter() - t0))
                break
            time.sleep(0.001)
        else:
            missed += 1
        time.sleep(random.uniform(0.1, 0.2))
    return latencies, missed


def test_input_to_paint(site, shell):
    control = PageControl(site)
    site.page("/app", html(body=BODY, script=PAGE_JS + CONTROL_JS))
    site.page("/flood", html(script=FLOOD_JS), host="evil.example")
    app = shell.start()
    control.wait_page()
    time.sleep(2)
    window = app.window
    window.click(600, 400)  # the web view takes the keyboard focus
    conn = XConnection(shell.display.name)
    lines = [f"{PRESSES} presses per condition, 100-200 ms apart; ms from the key press to changed pixels; "
             f"the program's VmRSS at the start {mib(status_kib(app.pid, 'VmRSS'))}"]
    try:
        for kind in (None, "refused calls", "wrong key", None):
            if kind:
                control.run(f"flood('{kind}')")
                time.sleep(1)
            cpu, t0 = cpu_by_role(app.pid), time.time()
            latencies, missed = presses(conn, window.id, PRESSES)
            used = cpu_by_role(app.pid)
            busy = ", ".join(f"{part} {100 * (used[part] - cpu.get(part, 0)) / (time.time() - t0):.0f}%"
                             for part in ("UI", "web", "network") if part in used)
            line = (f"{kind or 'no flood':14s} median {statistics.median(latencies):6.1f}  "
                    f"p95 {percentile(latencies, 0.95):6.1f}  max {max(latencies):6.1f}  missed {missed}"
                    if latencies else f"{kind or 'no flood':14s} no press showed ({missed} missed)")
            line += f"; CPU (of a core) {busy}; the program's VmRSS {mib(status_kib(app.pid, 'VmRSS'))}"
            if kind:
                flooded = control.run("flood(null)", timeout=300)
                line += (f"; the frame sent {flooded['sent']} bodies of {BODY_MIB} MiB "
                         f"({flooded['sent'] / max(flooded['seconds'], 1e-9):.0f}/s), {flooded['answered']} answered"
                         + (f", {flooded['failures']} failed ({flooded['firstFailure']})" if flooded['failures'] else ""))
            lines.append(line)
    finally:
        conn.close()
        lines.append(f"program still running: {app.running()}")
        print_block("input to paint, with and without a frame flooding the bridge", lines)
