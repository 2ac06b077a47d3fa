"""Start-up as a user meets it, phase by phase, beside a bare WebKitGTK window
(minimal_webview.c, compiled here) that loads the same address, and the peak
memory of both, split by process.

Each round starts each program on a fresh profile (its own folders under the
XDG data, cache and config homes removed: first start) and then again on that
profile (daily start). Each program keeps one desktop for all its starts, so
what a desktop shares (the GL shader cache, fonts) is warm, as on a user's
machine; the unmeasured warm-up starts fill it. The two programs alternate, and
which goes first alternates between rounds, so both meet the same machine.
The phases, in ms after exec, in the order they come for the bare window, as far
as possible seen from outside:
- web / network process forked: the kernel's start times of the engine's
  processes (one clock tick, 10 ms, steps);
- window mapped: the X server's MapNotify of the top-level window (our own X client);
- window drawn (toolkit): the window's centre is no longer black;
- navigation start: the page's performance.timeOrigin (the web process begins the load);
- GET received / response sent: the fixture server's log;
- load event: Date.now() in the page's load handler;
- first contentful paint: the page's own paint timing entry;
- web view drawn (blank): the centre shows the web view's empty white;
- first paint: the centre shows the page's colour (polled every 2 ms).
Peak memory: VmHWM of each process 2 s after the load, by process (the program's
own "UI" process, the engine's web and network processes).

    QUENLITH_BINARY=... tests/e2e/run.sh ../../bench/e2e/bench_startup.py -s
    (QUENLITH_BENCH_RUNS=n rounds, 3 by default; QUENLITH_BENCH_WARMUP=n unmeasured
     starts of each first, 1 by default)

Prints figures; asserts nothing about them.
"""

import os
import shlex
import shutil
import statistics
import subprocess
import time
from pathlib import Path

from harness.app import ShellLauncher
from harness.desktop import Desktop
from harness.site import Response
from harness.wait import wait_for
from measure import FirstPaint, alive, descendants, memory_by_role, print_block, role, started_after_ms

RUNS = int(os.environ.get("QUENLITH_BENCH_RUNS", "3"))
WARMUP = int(os.environ.get("QUENLITH_BENCH_WARMUP", "1"))
HERE = Path(__file__).resolve().parent
COLOUR = (0x1F, 0x8A, 0x70)

# No external script or style: response, first paint and load follow each
# other without further requests. The text makes the page visually non-empty
# (the engine holds back painting until it is) and its paint "contentful". The
# report waits (5 s at most) for the page's first contentful paint entry.
PAGE = """<!doctype html><html><head><meta charset=utf-8><title>Start-up</title>
<style>html, body { margin: 0; height: 100%%; background: #%02x%02x%02x; color: #fff; font: 16px sans-serif }</style>
</head><body><p>%s</p><script>
addEventListener('load', function () {
  var at = Date.now();
  new Promise(function (done) {
    new PerformanceObserver(function (list) {
      list.getEntriesByName('first-contentful-paint').forEach(done);
    }).observe({type: 'paint', buffered: true});
    setTimeout(done, 5000);
  }).then(function (fcp) {
    fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify({
      kind: 'loaded', at: at, origin: performance.timeOrigin,
      fcp: fcp ? performance.timeOrigin + fcp.startTime : null})});
  });
});
</script></body></html>""" % (*COLOUR, "The start-up page of the benchmark. " * 12)

PHASES = ["web process forked", "network process forked", "window mapped", "window drawn (toolkit)",
          "navigation start (page)", "GET /app received", "response sent", "load event",
          "first contentful paint (page)", "web view drawn (blank)", "first paint (page colour)"]
ROLES = ["UI", "web", "network"]
PROFILE = {"quenlith": "io.quenlith.desktop", "bare": "minimal-webview"}  # the folders of each one's profile


def build_minimal(tmp_path) -> str | None:
    out = tmp_path / "minimal-webview"
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], capture_output=True, text=True)
    if flags.returncode != 0:
        return None
    done = subprocess.run(["cc", "-O2", str(HERE / "minimal_webview.c"), "-o", str(out),
                           *shlex.split(flags.stdout)], capture_output=True, text=True)
    return str(out) if done.returncode == 0 else None


def one_start(site, launcher, sent, display_name, close):
    """One start until the load event; the phases in ms after exec and VmHWM by role."""
    watch = FirstPaint(display_name, COLOUR)
    watch.start()
    t0 = time.time()
    run = launcher.start(wait_window=False)
    get = wait_for(lambda: [r for r in site.find("/app", method="GET") if r.time >= t0], 60,
                   lambda: f"no GET /app; stderr: {run.stderr}")[0]
    loaded = site.wait_report(lambda r: r.get("kind") == "loaded" and r.time >= t0, 60)
    watch.join(10)
    time.sleep(2)
    pids = descendants(run.pid)
    forked = {role(p, run.pid): started_after_ms(p, run.pid) for p in reversed(pids) if p != run.pid}
    hwm = memory_by_role(run.pid, "VmHWM")
    close(run)
    watch.stop()
    # The next start meets a quiet machine: wait for the helpers to go.
    wait_for(lambda: not any(alive(p) for p in pids), 20, "helpers still running", 0.1)
    ms = lambda t: None if t is None else 1000 * (t - t0)  # noqa: E731
    at = lambda t: None if t is None else t - 1000 * t0  # noqa: E731
    drawn = watch.first_shown(lambda c: c != (0, 0, 0))
    blank = watch.first_shown(lambda c: c == (255, 255, 255))
    phases = {"web process forked": forked.get("web"), "network process forked": forked.get("network"),
              "window mapped": ms(watch.mapped_at), "window drawn (toolkit)": ms(drawn),
              "navigation start (page)": at(loaded["origin"]), "GET /app received": ms(get.time),
              "response sent": ms(next((s for s in sent if s >= get.time), None)), "load event": at(loaded["at"]),
              "first contentful paint (page)": at(loaded["fcp"]), "web view drawn (blank)": ms(blank),
              "first paint (page colour)": ms(watch.painted_at)}
    return {"phases": phases, "hwm": hwm}


def median(runs, pick):
    values = [v for v in (pick(r) for r in runs) if v is not None]
    return statistics.median(values) if values else None


def table(results, rounds):
    """One block per start kind: each phase at (and since the previous phase), side by side, and memory."""
    lines = []
    for kind in ("first start (fresh profile)", "daily start (warm profile)"):
        program, bare = results["quenlith", kind], results["bare", kind]
        lines.append(f"-- {kind}: median of {rounds} rounds, ms after exec (+ms since the row above)")
        lines.append(f"   {'phase':32s} {'quenlith':>15s} {'bare WebKitGTK':>15s} {'ratio':>7s}")
        prev = {"q": 0, "b": 0}
        for phase in PHASES:
            q, b = median(program, lambda r: r["phases"][phase]), median(bare, lambda r: r["phases"][phase])
            cell = lambda v, k: "—" if v is None else f"{v:6.0f} ({v - prev[k]:+5.0f})"  # noqa: E731
            ratio = f"{q / b:6.2f}×" if q and b else "      —"
            lines.append(f"   {phase:32s} {cell(q, 'q'):>15s} {cell(b, 'b'):>15s} {ratio}")
            prev = {"q": q if q is not None else prev["q"], "b": b if b is not None else prev["b"]}
        ratios = [p["phases"]["load event"] / b["phases"]["load event"] for p, b in zip(program, bare)
                  if p["phases"]["load event"] and b["phases"]["load event"]]
        if ratios:
            lines.append(f"   load event ratio per round: {', '.join(f'{r:.2f}×' for r in ratios)}")
        lines.append(f"   {'peak memory, VmHWM (MiB)':32s} {'quenlith':>15s} {'bare WebKitGTK':>15s} {'diff':>7s}")
        for part in ROLES + ["total"]:
            q = median(program, lambda r: r["hwm"].get(part, 0)) / 1024
            b = median(bare, lambda r: r["hwm"].get(part, 0)) / 1024
            lines.append(f"   {part + ' process' if part != 'total' else 'tree':32s} {q:15.1f} {b:15.1f} {q - b:+7.1f}")
        others = sorted({k for r in program + bare for k in r["hwm"] if k not in ROLES + ["total"]})
        if others:
            lines.append(f"   (tree also holds: {', '.join(others)})")
    return lines


def test_startup(site, shell, tmp_path):
    sent = []

    def app(request):
        sent.append(time.time())  # the handler's answer goes out at once: a small body, no other work
        return Response(200, PAGE)

    site.handler("/app", app)
    minimal_binary = build_minimal(tmp_path)
    if not minimal_binary:
        print_block("start-up", ["the bare WebKitGTK window could not be compiled (cc, pkg-config webkit2gtk-4.1)"])
        return
    binaries = {"quenlith": shell.binary, "bare": minimal_binary}
    close = {"quenlith": lambda run: run.close_and_wait(30), "bare": lambda run: run.stop()}
    results = {(p, k): [] for p in binaries for k in ("first start (fresh profile)", "daily start (warm profile)")}
    # One desktop per program for every start, so the caches a desktop shares
    # (fonts, the GL shader cache) are warm as on a user's machine; a fresh
    # profile is one without the program's own folders.
    desktops = {p: Desktop(tmp_path / f"desktop-{p}") for p in binaries}
    launchers = {p: ShellLauncher(binaries[p], tmp_path, shell.display, {**shell.base_env, **desktops[p].env()})
                 for p in binaries}

    def fresh(program):
        for folder in (desktops[program].data, desktops[program].cache, desktops[program].config):
            shutil.rmtree(folder / PROFILE[program], ignore_errors=True)

    def start(program):
        return one_start(site, launchers[program], sent, shell.display.name, close[program])

    try:
        for _ in range(WARMUP):
            for program in binaries:
                fresh(program)
                start(program)
        for n in range(RUNS):
            order = list(binaries) if n % 2 == 0 else list(reversed(binaries))
            for program in order:
                fresh(program)
            for kind in ("first start (fresh profile)", "daily start (warm profile)"):
                for program in order:
                    results[program, kind].append(start(program))
    finally:
        for made in launchers.values():
            made.stop_all()
    print_block("start-up, phase by phase, beside a bare WebKitGTK window loading the same address",
                table(results, RUNS))
