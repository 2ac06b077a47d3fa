"""The README's first command: scripts/run.sh shows the program at work
against the demo's local stand-in of the service. The e2e display, the
private session bus with its recording notification server and the recorder
as default browser stand in for the user's desktop."""

import os
import re
from pathlib import Path

from harness.app import BASE_ENV
from harness.clicks import click
from harness.procs import Process
from harness.wait import wait_for
from harness.x11 import Window

REPO = Path(__file__).resolve().parents[2]
IDENTIFIER = "io.quenlith.desktop"

# Tile centres of the demo page's actions (demo/site/styles.css: a header of
# 112 px, 24 px padding, tiles of 280 x 170 px with 16 px gaps, actions 40 px
# high, 16 px from the tile's bottom).
def tile(column, row):
    return 24 + column * 296 + 140, 112 + 24 + row * 186 + 170 - 16 - 20


NOTIFY, EXTERNAL = tile(0, 0), tile(3, 0)


def test_run_sh_shows_the_demo(display, session_bus, desktop, notifications, tmp_path):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    env.update(BASE_ENV)
    env.update(display.env())
    env.update(session_bus.env())
    env.update(desktop.env())
    run = Process([str(REPO / "scripts/run.sh")], tmp_path / "run.log", env=env)
    try:
        wait_for(lambda: "demo server: GET https://quenlith.io/app" in run.output(), 300,
                 lambda: f"the demo app was not requested:\n{run.output()[-3000:]}")
        ids = wait_for(lambda: display.run(["xdotool", "search", "--onlyvisible", "--class", f"^{IDENTIFIER}$"],
                                           check=False).split(), 120,
                       lambda: "no demo window (windows of its class, shown or not: %r):\n%s" % (
                           display.run(["xdotool", "search", "--class", f"^{IDENTIFIER}$"], check=False),
                           run.output()[-3000:]))
        window = Window(display, int(ids[0]))
        wait_for(lambda: "demo server: GET https://quenlith.io/demo.js" in run.output(), 30, "no page script")

        click(window, NOTIFY)
        shown = notifications.wait(lambda n: n["summary"] == "Hello from Quenlith", timeout=20)
        assert shown["hints"]["desktop-entry"] == IDENTIFIER

        click(window, EXTERNAL)
        assert desktop.wait_launch(timeout=20) == ["https://example.org/"]

        window.close()
        assert run.wait(30) == 0, run.output()[-3000:]
        assert run.group_members() == [], "demo processes left behind"
        folder = re.search(r"this run's files are in (\S+)", run.output()).group(1)
        assert not Path(folder).exists(), "the demo's folder was left behind"
    finally:
        run.stop()
