"""The command bridge's round trip, seen from the page.

Side by side, in the same web view, one call at a time:
- "ipc scheme, no command": a POST with a text body to the bridge's scheme, which
  the shell answers at once on the main loop (400, not a command call): the
  custom-scheme round trip with no permission check and no worker. The program
  registers no other scheme, and an echo would need a change to the program.
- "channel fetch": a command call that passes the call check and is answered on
  the main loop (no worker hop).
- "is_permission_granted": a granted service command, through the check, the
  worker pool and back to the main loop.
Then a burst of calls to the granted command, all at once.

    QUENLITH_BINARY=... tests/e2e/run.sh ../../bench/e2e/bench_bridge.py -s
    (QUENLITH_BENCH_CALLS=n sequential calls per kind, 1000 by default;
     QUENLITH_BENCH_BURST=n calls in the burst, 10000 by default)

Prints figures; asserts nothing about them.
"""

import os
import time

from harness.control import CONTROL_JS, PageControl
from harness.pages import html
from measure import growth, mib, print_block, summary_ms, tree_memory

CALLS = int(os.environ.get("QUENLITH_BENCH_CALLS", "1000"))
BURST = int(os.environ.get("QUENLITH_BENCH_BURST", "10000"))
BATCH = 50

KINDS = {
    "ipc scheme, no command": "fetch('ipc://localhost/raw', {method: 'POST', body: 'x'})"
                              ".then(function (r) { return r.status === 400 ? r.text() : Promise.reject(r.status); })",
    "channel fetch": "window.__QUENLITH_IPC__.fetchChannel(1)",
    "is_permission_granted": "window.__QUENLITH_IPC__.invoke('plugin:notification|is_permission_granted')",
}

# The engine's clock has 1 ms steps: calls are timed in batches of one call
# after the other, and each batch's time is divided by its size.
SEQUENTIAL_JS = """(async function () {
  function call() { return %(call)s; }
  var errors = 0, firstError = null, times = [];
  async function one() { try { await call(); } catch (e) { errors++; if (firstError === null) firstError = String(e); } }
  for (var i = 0; i < %(warm)d; i++) await one();
  for (var b = 0; b < %(n)d / %(batch)d; b++) {
    var t = performance.now();
    for (var i = 0; i < %(batch)d; i++) await one();
    times.push((performance.now() - t) / %(batch)d);
  }
  return {times: times, errors: errors, firstError: firstError};
})()"""

BURST_JS = """(async function () {
  var t0 = performance.now(), calls = [];
  for (var i = 0; i < %(n)d; i++) {
    calls.push(window.__QUENLITH_IPC__.invoke('plugin:notification|is_permission_granted')
      .then(function (v) { return v === true; }, function () { return false; }));
  }
  var queued = performance.now();
  var answers = await Promise.all(calls);
  return {loop_ms: queued - t0, total_ms: performance.now() - t0,
          ok: answers.filter(function (a) { return a; }).length};
})()"""


def test_bridge_round_trip(site, shell):
    control = PageControl(site)
    site.page("/app", html(script=CONTROL_JS))
    app = shell.start()
    control.wait_page()
    time.sleep(2)
    lines = [f"one call at a time, {CALLS} calls per kind after {CALLS // 10} warm-up calls; "
             f"per call, from batches of {BATCH}:"]
    for rounds in range(2):  # twice, to see how steady the figures are
        for kind, call in KINDS.items():
            result = control.run(SEQUENTIAL_JS % {"call": call, "n": CALLS, "warm": CALLS // 10, "batch": BATCH},
                                 timeout=600)
            errors = f", {result['errors']} failed ({result['firstError']})" if result["errors"] else ""
            lines.append(f"round {rounds + 1} {kind:24s} {summary_ms(result['times'])}{errors}")
    before = tree_memory(app.pid)
    burst = control.run(BURST_JS % {"n": BURST}, timeout=900)
    time.sleep(2)
    after = tree_memory(app.pid)
    lines.append(f"burst of {BURST} is_permission_granted: all answers after {burst['total_ms']:.0f} ms "
                 f"({BURST / burst['total_ms'] * 1000:.0f} calls/s; page loop {burst['loop_ms']:.0f} ms); "
                 f"{burst['ok']} answered true")
    lines.append(f"tree VmRSS before the burst {mib(before['total'])}, 2 s after it {mib(after['total'])} "
                 f"({growth(before, after)}); program running: {app.running()}")
    print_block("command bridge", lines)
