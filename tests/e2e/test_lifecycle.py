"""Starting and ending the program."""

import pytest

from harness.pages import html
from harness.wait import wait_for

FATAL_PREFIXES = ("error while running Quenlith desktop shell: ",
                  "Failed to setup app: error encountered during setup hook: ")


def test_closing_the_window_exits_zero_and_leaves_nothing_running(site, shell):
    app = shell.start()
    site.wait_request("/app")
    window = app.window
    assert app.close_and_wait() == 0
    assert not window.exists()
    # The web engine's helper processes end with the program.
    wait_for(lambda: not app.leftover_processes(), 10,
             lambda: f"processes left after exit: {app.leftover_processes()}", interval=0.2)


def test_command_line_arguments_change_nothing(site, shell, desktop):
    app = shell.start("https://evil.example/app", "--url=https://evil.example/", "--help", "--version",
                      "-v", "/etc/passwd", "")
    site.wait_request("/app", host="quenlith.io")
    assert app.window.title() == "Quenlith"
    assert (app.window.geometry().width, app.window.geometry().height) == (1280, 800)
    assert app.close_and_wait() == 0
    assert not site.find(host="evil.example") and desktop.launches() == []
    assert app.stdout_path.read_text() == ""


def _title(window):
    try:
        return window.title()
    except Exception:  # gone meanwhile
        return None


@pytest.mark.parametrize("display_value", [None, ":77"], ids=["DISPLAY unset", "DISPLAY without a server"])
def test_without_a_display_start_up_fails_with_101(site, shell, display_value):
    before = {w.id for w in shell.display.visible_windows()}
    app = shell.start(env={"DISPLAY": display_value, "WAYLAND_DISPLAY": None}, wait_window=False)
    assert app.wait_exit(30) == 101
    fatal = [line for line in app.stderr_lines if line.startswith(FATAL_PREFIXES)]
    assert len(fatal) == 1, app.stderr
    # Other windows may come and go on the shared display (a previous test's
    # program still unmapping): what matters is that none of ours is there.
    assert [w for w in shell.display.visible_windows() if w.id not in before and _title(w) == "Quenlith"] == []
    assert not site.find("/app")


@pytest.mark.parametrize("stderr", ["log", "closed", "broken-pipe"])
def test_diagnostics_without_a_reader_do_not_disturb_the_shell(site, shell, desktop, stderr):
    # A launcher may start the program with no standard error or a pipe nobody
    # reads. A refused navigation with no default handler makes the shell write
    # a diagnostic line; the shell must carry on regardless.
    desktop.set_default_handler(False)
    site.page("/app", html(script="""
        if (!sessionStorage.getItem('tried')) {
          sessionStorage.setItem('tried', '1');
          setTimeout(function () { location.assign('https://evil.example/away'); }, 200);
          setTimeout(function () { e2eReport('still-here', {}); }, 1500);
        }"""))
    app = shell.start(stderr=stderr)
    report = site.wait_report(lambda r: r.get("kind") == "still-here")
    assert report["href"] == "https://quenlith.io/app"
    assert app.running() and app.window.exists()
    if stderr == "log":  # the line this is about is really written
        wait_for(lambda: any(line.startswith("quenlith: failed to open ") for line in app.stderr_lines), 10,
                 lambda: f"no diagnostic line; stderr:\n{app.stderr}")
    assert app.close_and_wait() == 0
