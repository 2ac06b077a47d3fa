"""Start-up: from exec to the first page loaded, and peak memory, for the program
and, side by side, a minimal WebKitGTK window (minimal_webview.c, compiled here)
loading the same page.

Per run: exec; the fixture server sees the GET of /app; the page's load event
(its time, Date.now(), reported to the server); then, 2 s later, VmHWM (peak
resident memory) summed over the process and its web engine processes. Runs of
the two programs alternate so both see the same machine load.

    QUENLITH_BINARY=... tests/e2e/run.sh ../../bench/e2e/bench_startup.py -s
    (QUENLITH_BENCH_RUNS=n runs of each, 5 by default)

Prints figures; asserts nothing about them.
"""

import os
import shlex
import statistics
import subprocess
import time
from pathlib import Path

from harness.app import ShellLauncher
from harness.pages import html
from harness.wait import wait_for
from measure import descendants, mib, print_block, tree_memory

RUNS = int(os.environ.get("QUENLITH_BENCH_RUNS", "5"))
HERE = Path(__file__).resolve().parent
PAGE = html(script="addEventListener('load', function () { e2eReport('loaded', {at: Date.now()}); });")


def build_minimal(tmp_path) -> str | None:
    out = tmp_path / "minimal-webview"
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], capture_output=True, text=True)
    if flags.returncode != 0:
        return None
    done = subprocess.run(["cc", "-O2", str(HERE / "minimal_webview.c"), "-o", str(out),
                           *shlex.split(flags.stdout)], capture_output=True, text=True)
    return str(out) if done.returncode == 0 else None


def alive(pid: int) -> bool:
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def one_run(site, launcher, close):
    t0 = time.time()
    run = launcher.start(wait_window=False)
    get = wait_for(lambda: [r for r in site.find("/app", method="GET") if r.time >= t0], 60,
                   lambda: f"no GET /app; stderr: {run.stderr}")[0]
    loaded = site.wait_report(lambda r: r.get("kind") == "loaded" and r.time >= t0, 60)
    time.sleep(2)
    hwm = tree_memory(run.pid, "VmHWM")
    rss = tree_memory(run.pid, "VmRSS")
    processes = len(descendants(run.pid))
    pids = descendants(run.pid)
    close(run)
    # The next run starts on a quiet machine: wait for the helpers to go.
    wait_for(lambda: not any(alive(p) for p in pids), 20, "helpers still running", 0.1)
    return {"get_ms": 1000 * (get.time - t0), "load_ms": loaded["at"] - 1000 * t0,
            "hwm": hwm["total"], "rss": rss["total"], "processes": processes,
            "hwm_parts": {k: v for k, v in hwm.items() if k != "total"}}


def close_program(run):
    run.close_and_wait(30)


def stop_minimal(run):
    run.stop()


def describe(label, runs):
    med = lambda key: statistics.median(r[key] for r in runs)  # noqa: E731
    lines = [f"{label}: median over {len(runs)} runs: first page loaded {med('load_ms'):.0f} ms after exec "
             f"(GET /app at {med('get_ms'):.0f} ms); peak memory {mib(med('hwm'))} VmHWM summed, "
             f"{mib(med('rss'))} VmRSS 2 s after load, {runs[0]['processes']} processes"]
    for i, r in enumerate(runs, 1):
        lines.append(f"  run {i}: GET {r['get_ms']:.0f} ms, load {r['load_ms']:.0f} ms, VmHWM {mib(r['hwm'])} "
                     f"({', '.join(f'{k.split(chr(91))[0]} {mib(v)}' for k, v in r['hwm_parts'].items())})")
    return lines


def test_startup(site, shell, tmp_path):
    site.page("/app", PAGE)
    minimal_binary = build_minimal(tmp_path)
    minimal = ShellLauncher(minimal_binary, tmp_path, shell.display, shell.base_env) if minimal_binary else None
    program_runs, minimal_runs = [], []
    try:
        for _ in range(RUNS):
            program_runs.append(one_run(site, shell, close_program))
            if minimal:
                minimal_runs.append(one_run(site, minimal, stop_minimal))
    finally:
        if minimal:
            minimal.stop_all()
    lines = describe("quenlith", program_runs)
    lines += describe("minimal WebKitGTK window", minimal_runs) if minimal_runs else \
        ["minimal WebKitGTK window: could not be compiled (cc, pkg-config webkit2gtk-4.1)"]
    print_block("start-up (exec to first page loaded) and peak memory", lines)
