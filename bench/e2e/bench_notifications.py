"""A burst of notifications from the page: how long until the page has every
answer and the notification server every Notify call, what it costs in memory,
and whether anything was lost on the way.

    QUENLITH_BINARY=... tests/e2e/run.sh ../../bench/e2e/bench_notifications.py -s
    (QUENLITH_BENCH_BURST=n changes the burst size, 10000 by default)

Prints figures; asserts nothing about them.
"""

import os
import signal
import threading
import time

from harness.control import CONTROL_JS, PageControl
from harness.pages import html
from measure import growth, mib, print_block, tree_memory

BURST = int(os.environ.get("QUENLITH_BENCH_BURST", "10000"))

# Phase "invoke": the shim's own call, made directly so the answers can be
# awaited. Phase "shim": `new Notification` as pages write it; its answers are
# not visible to the page, only the server's arrivals are.
BURST_JS = {
    "invoke": """(async function () {
  var started = Date.now(), t0 = performance.now(), calls = [];
  for (var i = 0; i < %(n)d; i++) {
    calls.push(window.__QUENLITH_IPC__.invoke('plugin:notification|notify', {options: {title: '%(tag)s ' + i}})
      .then(function (v) { return {value: v}; }, function (e) { return {error: String(e)}; }));
  }
  var queued = performance.now();
  var answers = await Promise.all(calls);
  var done = performance.now();
  var answered = [], errors = {};
  answers.forEach(function (a, i) {
    if ('error' in a) errors[a.error] = (errors[a.error] || 0) + 1;
    else if (a.value === null) answered.push(i);
    else errors['answer ' + JSON.stringify(a.value)] = (errors['answer ' + JSON.stringify(a.value)] || 0) + 1;
  });
  return {started: started, loop_ms: queued - t0, answers_ms: done - t0, answered: answered, errors: errors};
})()""",
    "shim": """(function () {
  var started = Date.now(), t0 = performance.now();
  for (var i = 0; i < %(n)d; i++) new Notification('%(tag)s ' + i);
  return {started: started, loop_ms: performance.now() - t0, answered: null, errors: {}};
})()""",
}


def count_lines(path) -> int:
    return path.read_bytes().count(b"\n")


def run_phase(control, notifications, pid, phase, tag, limit=900):
    """One burst; returns the page's result and the server's arrival times (epoch seconds)."""
    base = count_lines(notifications.record_file)
    result, failure = {}, []

    def page():
        try:
            result.update(control.run(BURST_JS[phase] % {"n": BURST, "tag": tag}, timeout=limit))
        except Exception as error:  # reported, not raised: the figures so far still print
            failure.append(str(error))

    thread = threading.Thread(target=page)
    t0 = time.time()
    thread.start()
    peak, first, last, arrived = 0, None, None, 0
    deadline = t0 + limit
    while time.time() < deadline:
        peak = max(peak, tree_memory(pid)["total"])
        n = count_lines(notifications.record_file) - base
        if n and first is None:
            first = time.time()
        if n > arrived:
            arrived, last = n, time.time()
        if arrived >= BURST and not thread.is_alive():
            break
        if not thread.is_alive() and last is not None and time.time() - last > 15:
            break  # nothing more arrived for 15 s: the rest is lost
        time.sleep(0.1)
    thread.join(max(0.0, deadline - time.time()))
    return result, failure, t0, first, last, peak


def test_notification_burst(site, shell, notifications):
    control = PageControl(site)
    site.page("/app", html(script=CONTROL_JS))
    app = shell.start()
    control.wait_page()
    time.sleep(3)  # let the page and the web processes settle
    before = tree_memory(app.pid)
    lines = [f"burst size {BURST}; memory before: {mib(before['total'])} VmRSS "
             f"({', '.join(f'{k} {mib(v)}' for k, v in before.items() if k != 'total')})"]

    for phase in ("invoke", "shim"):
        tag = f"{phase}-burst"
        result, failure, t0, first, last, peak = run_phase(control, notifications, app.pid, phase, tag)
        started = result.get("started", t0 * 1000) / 1000
        records = [n for n in notifications.records() if n["summary"].startswith(tag + " ")]
        received = {int(n["summary"].rsplit(" ", 1)[1]) for n in records}
        lines.append(f"-- {phase}: page loop {result.get('loop_ms', float('nan')):.0f} ms"
                     + (f", all {BURST} answers in the page after {result['answers_ms']:.0f} ms"
                        if "answers_ms" in result else ""))
        if first is not None:
            lines.append(f"   server: first Notify {1000 * (first - started):.0f} ms after the burst began, "
                         f"last ({len(records)} received) after {1000 * (last - started):.0f} ms "
                         f"=> {len(records) / max(last - started, 1e-9):.0f} notifications/s end to end")
        else:
            lines.append("   server: received nothing")
        if result.get("answered") is not None:
            answered = set(result["answered"])
            lost = sorted(answered - received)
            lines.append(f"   answered null: {len(answered)}; rejected: {result['errors'] or 'none'}; "
                         f"answered but never shown: {len(lost)}{' e.g. ' + str(lost[:10]) if lost else ''}")
        lines.append(f"   received {len(received)} distinct of {BURST} sent; duplicates "
                     f"{len(records) - len(received)}; peak tree VmRSS during the burst {mib(peak)}")
        if failure:
            lines.append(f"   page run failed: {failure[0][:300]}")
        time.sleep(2)
        after = tree_memory(app.pid)
        lines.append(f"   memory after: {mib(after['total'])} VmRSS "
                     f"({growth(before, after)} against before); "
                     f"program still running: {app.running()}")
    lines += stalled_server(control, notifications)
    print_block("notification burst", lines)


STALLED_JS = """(async function () {
  for (var i = 0; i < %(n)d; i++) new Notification('stalled ' + i);
  await new Promise(function (done) { setTimeout(done, 200); });
  var t = performance.now();
  await window.__QUENLITH_IPC__.invoke('plugin:notification|is_permission_granted');
  var granted = performance.now() - t;
  t = performance.now();
  await window.__QUENLITH_IPC__.invoke('plugin:notification|notify', {options: {title: 'stalled last'}});
  return {granted_ms: granted, notify_ms: performance.now() - t};
})()"""


def stalled_server(control, notifications, pending=4):
    """A server that owns the name but answers nothing (stopped): how long the
    page then waits for its answers while toasts wait on the bus."""
    os.kill(notifications.proc.pid, signal.SIGSTOP)
    try:
        result = control.run(STALLED_JS % {"n": pending}, timeout=300)
    finally:
        os.kill(notifications.proc.pid, signal.SIGCONT)
    return [f"-- stalled server, {pending} notifications pending: is_permission_granted answered after "
            f"{result['granted_ms']:.0f} ms, a further notify after {result['notify_ms']:.0f} ms"]
