"""The link-handling script is in every top-level document after its load finished."""

import shutil

import pytest

from harness.pages import html, report_when
from harness.wait import wait_for

FLAG = "window.__QUENLITH_DESKTOP_LINKS__"


@pytest.mark.parametrize("case", ["ok page", "server error page", "second document", "not found page"])
def test_guard_flag_is_set_after_every_finished_load(site, shell, case):
    reporter = html(script=report_when("links", f"{FLAG} === true"))
    if case == "ok page":
        site.page("/app", reporter)
    elif case == "server error page":
        site.page("/app", reporter, status=500)
    elif case == "not found page":
        site.page("/app", reporter, status=404)
    else:
        site.page("/app", html(script="location.assign('/second')"))
        site.page("/second", reporter)
    shell.start()
    report = site.wait_report(lambda r: r.get("kind") == "links", timeout=30)
    assert report["ready"] is True, report.data
    if case == "second document":
        assert report["href"] == "https://quenlith.io/second"


def test_frames_never_get_the_script(site, shell):
    # The frame reports its own flag once the top document has the script.
    site.page("/app", html(body="<iframe src='/frame'></iframe>"))
    site.page("/frame", html(script="""
        var timer = setInterval(function () {
          if (parent.__QUENLITH_DESKTOP_LINKS__ !== true) return;
          clearInterval(timer);
          setTimeout(function () {
            e2eReport('frame', {value: String(window.__QUENLITH_DESKTOP_LINKS__)});
          }, 500);
        }, 50);"""))
    shell.start()
    assert site.wait_report(lambda r: r.get("kind") == "frame", timeout=30)["value"] == "undefined"


def test_a_program_without_its_web_process_module_says_what_is_lost(site, shell, tmp_path):
    # A copy of the program alone in a folder: nothing beside it to load.
    alone = tmp_path / "alone" / "quenlith"
    alone.parent.mkdir()
    shutil.copy2(shell.binary, alone)
    shell.binary = str(alone)
    app = shell.start()
    refused = "quenlith: failed to inject link handler: the web process module is missing"
    wait_for(lambda: refused in app.stderr, 30, lambda: f"stderr:\n{app.stderr}")
    warning = next(line for line in app.stderr_lines if "quenlith-web-process.so is missing" in line)
    for lost in ("permission requests are denied", "no bridge key, no message channel", "the link script does not run",
                 "plain http requests to the service are not upgraded",
                 "about: pages started with a click are refused in frames too"):
        assert lost in warning, warning
