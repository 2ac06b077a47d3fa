"""A day of real use: staying logged in across restarts, closing the window as
a browser closes a tab, and calls."""

import os
import signal
import sqlite3
import subprocess
import threading
import time
from pathlib import Path

import pytest

from harness.clicks import click
from harness.control import CONTROL_JS, PageControl
from harness.pages import html
from harness.site import Response
from harness.wait import holds, wait_for

APP = "https://quenlith.io/app"


def test_cookies_with_an_expiry_outlast_a_restart_and_session_cookies_do_not(site, shell):
    site.page("/app", html(script="e2eReport('loaded', {})"),
              headers={"Set-Cookie": "login=kept; Max-Age=86400; Path=/; Secure; HttpOnly"})
    site.handler("/session", lambda r: Response(204, b"", headers={"Set-Cookie": "visit=once; Path=/; Secure"}))
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    assert app.close_and_wait() == 0
    first = site.find("/app")[0]
    assert "login=" not in (first.header("cookie") or "")

    site.reset()
    site.page("/app", html(script="fetch('/session').then(function () { e2eReport('loaded', {}); })"))
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    assert app.close_and_wait() == 0

    site.reset()
    site.page("/app", html(script="e2eReport('loaded', {})"))
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    cookie = site.find("/app")[0].header("cookie") or ""
    assert "login=kept" in cookie and "visit=" not in cookie, cookie
    assert app.close_and_wait() == 0
    assert not any("could not be written" in line for line in app.stderr_lines), app.stderr


def test_closing_the_window_lets_the_page_say_goodbye(site, shell):
    site.page("/app", html(script="""
      addEventListener('pagehide', function () {
        navigator.sendBeacon('/report', JSON.stringify({kind: 'pagehide'}));
      });
      document.addEventListener('visibilitychange', function () {
        if (document.visibilityState === 'hidden') {
          navigator.sendBeacon('/report', JSON.stringify({kind: 'hidden'}));
        }
      });
      e2eReport('loaded', {});"""))
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    assert app.close_and_wait() == 0
    site.wait_report(lambda r: r.get("kind") == "pagehide", timeout=10, what="pagehide beacon")
    site.wait_report(lambda r: r.get("kind") == "hidden", timeout=10, what="visibilitychange beacon")


def _leave_dialogs(display):
    return display.run(["xdotool", "search", "--onlyvisible", "--name", "^Leave page$"], check=False).split()


def test_a_page_that_asks_before_unload_gets_a_dialog_and_stay_keeps_the_window(site, shell):
    site.page("/app", html(body="<div style='height:100vh'>click me</div>", script="""
      addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'draft'; });
      addEventListener('click', function () { e2eReport('touched', {}); });
      e2eReport('loaded', {});"""))
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    # The engine asks only for a page the user has touched; a click that comes
    # before the page takes input is lost, so it is given again until one lands.
    touched = lambda: any(r.get("kind") == "touched" for r in site.reports)  # noqa: E731
    for attempt in range(3):
        click(app.window, (200, 200))
        try:
            wait_for(touched, 5, "the page never saw the click")
            break
        except AssertionError:
            if attempt == 2:
                raise
    display = app.display

    app.close()
    wait_for(lambda: _leave_dialogs(display), 15, "no leave dialog")
    dialog = _leave_dialogs(display)[0]
    display.run(["xdotool", "windowactivate", "--sync", dialog], check=False)
    display.run(["xdotool", "key", "--clearmodifiers", "alt+s"])
    wait_for(lambda: not _leave_dialogs(display), 10, "the dialog stayed open")
    # No event marks a close timer that does not run: watch the window for as
    # long as the 5 s a closing page is given could still end it, had the close
    # or Stay started that time (a timer in whole seconds may fire up to a
    # second late), and a moment for the window to go.
    stayed = time.monotonic()
    holds(lambda: app.running() and len(app.windows()) == 1, stayed + 5 + 1 + 0.5, "the window went after Stay")
    assert app.running() and len(app.windows()) == 1

    app.close()
    wait_for(lambda: _leave_dialogs(display), 15, "no leave dialog the second time")
    dialog = _leave_dialogs(display)[0]
    display.run(["xdotool", "windowactivate", "--sync", dialog], check=False)
    display.run(["xdotool", "key", "--clearmodifiers", "alt+l"])
    assert app.wait_exit(15) == 0


def test_a_page_whose_unload_hangs_does_not_hold_the_window(site, shell):
    site.page("/app", html(script="""
      addEventListener('pagehide', function () { for (;;) {} });
      e2eReport('loaded', {});"""))
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    started = time.monotonic()
    app.close()
    assert app.wait_exit(20) == 0
    assert time.monotonic() - started < 15
    assert any("did not close within" in line for line in app.stderr_lines), app.stderr


def _engine_has_webrtc():
    # Debian 12's WebKitGTK is built without the GStreamer WebRTC backend: its
    # library never names the webrtcbin element it would need.
    library = Path("/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0")
    return library.exists() and b"webrtcbin" in library.read_bytes()


def test_calls_and_video(site, shell):
    control = PageControl(site)
    site.page("/app", html(script=CONTROL_JS))
    shell.start()
    control.wait_page(href=APP)
    assert control.run("typeof navigator.mediaDevices.getUserMedia") == "function"
    # H.264 video and AAC audio through the distribution's decoder plugin.
    assert control.run("""document.createElement('video').canPlayType('video/mp4; codecs="avc1.42E01E"')""") \
        == "probably"
    assert control.run("""document.createElement('audio').canPlayType('audio/mp4; codecs="mp4a.40.2"')""") \
        == "probably"
    rtc = control.run("typeof RTCPeerConnection")
    if _engine_has_webrtc():
        assert rtc == "function"
    else:
        assert rtc == "undefined"
        pytest.xfail("this WebKitGTK build has no WebRTC (no GStreamer webrtcbin backend compiled in)")


ACCENT = b"\xf9\x73\x16"   # the error page's colour (the program's icon colour)


def shows_error_page(app):
    width, height, rgb = app.window.pixels()
    return any(rgb[i:i + 3] == ACCENT for i in range(0, len(rgb), 3))


FOCUS_RING = bytes((0xfd, 0xba, 0x74))   # the error page's outline around the focused button


def focus_ring_left(app):
    """Where the error page's focus ring starts (x), or None while no button shows focus."""
    width, _, rgb = app.window.pixels()
    at = rgb.find(FOCUS_RING)
    while at >= 0 and at % 3:
        at = rgb.find(FOCUS_RING, at + 1)
    if at < 0:
        return None
    left = width
    while at >= 0:
        if at % 3 == 0:
            left = min(left, (at // 3) % width)
        at = rgb.find(FOCUS_RING, at + 1)
    return left


def error_lines(app):
    return [line for line in app.stderr_lines if line.startswith("quenlith: could not load https://quenlith.io/app")]


def test_an_outage_shows_the_error_page_and_the_app_comes_back_by_itself(site, site_servers, shell):
    site.page("/app", html(script="e2eReport('loaded', {})"))
    site_servers.stop(443)
    try:
        app = shell.start()
        wait_for(lambda: error_lines(app), 20, lambda: f"no load error:\n{app.stderr}")
        wait_for(lambda: shows_error_page(app), 15, "the window does not show the error page", interval=0.3)
        assert site.find("/app") == []
    finally:
        site_servers.listen(443)
    site.wait_report(lambda r: r.get("kind") == "loaded", timeout=30, what="the app after the service came back")
    wait_for(lambda: not shows_error_page(app), 10, "the error page stayed on screen", interval=0.3)
    assert app.running() and len(app.windows()) == 1


def test_try_again_loads_the_app(site, site_servers, shell):
    site.page("/app", html(script="e2eReport('loaded', {})"))
    site_servers.stop(443)
    try:
        app = shell.start()
        # Three failures: the next automatic try is eight seconds away.
        wait_for(lambda: len(error_lines(app)) >= 3, 30, lambda: f"fewer than three tries:\n{app.stderr}")
        wait_for(lambda: shows_error_page(app), 15, "the window does not show the error page", interval=0.3)
    finally:
        site_servers.listen(443)
    app.window.key("Return")   # the focused "Try again" button
    site.wait_report(lambda r: r.get("kind") == "loaded", timeout=5, what="the app after Try again")


def test_a_tls_error_shows_the_error_page_and_never_proceeds(site, site_servers, shell, tmp_path):
    key, cert = tmp_path / "self.key", tmp_path / "self.crt"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=quenlith.io",
         "-addext", "subjectAltName=DNS:quenlith.io", "-keyout", str(key), "-out", str(cert)],
        check=True, capture_output=True)
    site.page("/app", html(script="e2eReport('loaded', {})"))
    site_servers.stop(443)
    site_servers.listen(443, cert=str(cert), key=str(key))
    try:
        app = shell.start()
        wait_for(lambda: error_lines(app), 20, lambda: f"no load error:\n{app.stderr}")
        failed = time.monotonic()
        assert "authority" in error_lines(app)[0], error_lines(app)
        wait_for(lambda: shows_error_page(app), 15, "the window does not show the error page", interval=0.3)
        # No automatic retry, no way past the certificate. A network error is
        # tried again 2 s after it fails (a timer in whole seconds: up to a
        # second late), and that try fails at once here: a TLS error treated
        # like one would show as a second line within that time.
        holds(lambda: len(error_lines(app)) == 1, failed + 2 + 1 + 0.5, lambda: f"tried again:\n{app.stderr}")
        assert len(error_lines(app)) == 1, app.stderr
        assert site.find("/app") == [] and site.reports == []
    finally:
        site_servers.stop(443)
        site_servers.listen(443)


def test_the_way_back_to_the_app_from_an_address_that_does_not_resolve(site, shell):
    # offline.quenlith.io is on the service but resolves to nothing.
    control = PageControl(site)
    site.page("/app", html(body="<a id=away href='https://offline.quenlith.io/app' "
                                "style='display:block;height:100vh'>away</a>",
                           script=CONTROL_JS + "e2eReport('loaded', {});"))
    app = shell.start()
    control.wait_page(href=APP)
    click(app.window, (200, 200))
    wait_for(lambda: any(line.startswith("quenlith: could not load https://offline.quenlith.io/app")
                         for line in app.stderr_lines), 20, lambda: f"no load error:\n{app.stderr}")
    wait_for(lambda: shows_error_page(app), 15, "the window does not show the error page", interval=0.3)
    failures = lambda: sum(line.startswith("quenlith: could not load https://offline.quenlith.io/app")  # noqa: E731
                           for line in app.stderr_lines)
    # Keys go where the page's focus is once it shows: first on "Try again"
    # (the page's own choice), then on "Open Quenlith", to its right. The
    # program tries the address again by itself (after 2 s, then 4 s, ...)
    # and each try shows the page afresh: keys that met a new page go again.
    for attempt in range(4):
        tries = failures()
        retry = wait_for(lambda: focus_ring_left(app), 15, "no button of the error page took the focus",
                         interval=0.3)
        app.window.key("Tab")
        wait_for(lambda: (focus_ring_left(app) or 0) > retry or failures() > tries, 15,
                 "the focus did not move to the next button", interval=0.3)
        if failures() > tries:
            continue
        since = time.time()
        app.window.key("Return")
        home = lambda: any(r.get("kind") == "control-ready" and r.time >= since  # noqa: E731
                           and r.get("href") == APP for r in list(site.reports))
        wait_for(lambda: home() or failures() > tries, 20, lambda: f"neither the app nor another try:\n{app.stderr}")
        if home():
            break
    else:
        raise AssertionError(f"the program's own tries kept replacing the page:\n{app.stderr}")
    control.wait_page(since=since, href=APP)


def test_a_second_start_shows_the_first_window_and_ends(site, shell):
    # Two runs writing one profile lose what the user writes: one runs.
    site.page("/app", html(script="localStorage.setItem('draft', 'kept'); e2eReport('loaded', {})"))
    first = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    second = shell.start(wait_window=False)
    assert second.wait_exit(20) == 0
    assert "quenlith: already running; its window was brought to the front" in second.stderr_lines
    assert len(site.find("/app")) == 1 and len(first.windows()) == 1
    assert first.close_and_wait() == 0
    # Once the first has ended, a start runs as always.
    third = shell.start()
    wait_for(lambda: len(site.find("/app")) == 2, 20, lambda: f"requests: {site.summary()}")
    assert third.close_and_wait() == 0


def test_a_damaged_cookie_store_is_moved_aside_and_sign_ins_persist_again(site, shell, desktop):
    profile = desktop.profile_dir()
    profile.mkdir(parents=True, exist_ok=True)
    (profile / "cookies.sqlite").write_bytes(b"this is not a database\n" * 64)
    site.page("/app", html(script="e2eReport('loaded', {})"),
              headers={"Set-Cookie": "login=kept; Max-Age=86400; Path=/; Secure; HttpOnly"})
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    assert app.close_and_wait() == 0
    damaged = [line for line in app.stderr_lines if "cookie store" in line and "was damaged" in line]
    assert len(damaged) == 1, app.stderr
    aside = [p.name for p in profile.iterdir() if p.name.startswith("cookies.sqlite.damaged-")]
    assert len(aside) == 1 and (profile / aside[0]).read_bytes().startswith(b"this is not a database")

    site.reset()
    site.page("/app", html(script="e2eReport('loaded', {})"))
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    assert "login=kept" in (site.find("/app")[0].header("cookie") or "")
    assert app.close_and_wait() == 0
    assert not any("cookie store" in line for line in app.stderr_lines), app.stderr


def test_folders_that_cannot_be_written_do_not_stop_the_program(site, shell, desktop):
    # A cache folder taken by a file (as a damaged disk or a stray start leaves things).
    (desktop.cache / "io.quenlith.desktop").write_text("not a folder")
    control = PageControl(site)
    site.page("/app", html(script=CONTROL_JS))
    app = shell.start()
    control.wait_page(href=APP)
    said = [line for line in app.stderr_lines
            if line.startswith(f"quenlith: cannot write {desktop.cache}/io.quenlith.desktop")]
    assert len(said) == 1 and "for this run only in " in said[0], app.stderr
    temporary = Path(said[0].rsplit(" ", 1)[1])
    assert temporary.is_dir() and temporary.stat().st_mode & 0o777 == 0o700
    # The navigation rules still hold: another site is handed off, never the page.
    control.run("e2eAfterAnswer(function () { location.href = 'https://evil.example/'; })")
    assert desktop.wait_launch() == ["https://evil.example/"]
    assert control.run("location.href") == APP and site.find(host="evil.example") == []
    assert app.close_and_wait() == 0
    assert not temporary.exists(), "the temporary cache was left behind"


def test_the_programs_folders_are_the_users_alone(site, shell, desktop):
    # A folder an older version made with the default mode is closed too.
    (desktop.data / "io.quenlith.desktop").mkdir(mode=0o755)
    site.page("/app", html(script="e2eReport('loaded', {})"))
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    assert app.close_and_wait() == 0
    for folder in (desktop.data / "io.quenlith.desktop", desktop.cache / "io.quenlith.desktop"):
        assert folder.stat().st_mode & 0o777 == 0o700, oct(folder.stat().st_mode)


def _refuses_a_foreign_page(control, desktop):
    """Another site is handed to the default browser, never shown in the window."""
    control.run("e2eAfterAnswer(function () { location.href = 'https://evil.example/'; })")
    assert desktop.wait_launch() == ["https://evil.example/"]
    assert control.run("location.href") == APP


def _mount(*args):
    subprocess.run(["mount", *args], check=True, capture_output=True)


@pytest.mark.parametrize("tmpdir", ["read-only", "missing"])
def test_a_first_start_does_not_need_a_writable_temporary_folder(site, shell, desktop, tmp_path, tmpdir):
    # A fresh cache: the navigation rules are compiled at this start.
    folder = tmp_path / "tmpdir"
    if tmpdir == "read-only":
        folder.mkdir()
        _mount("--bind", str(folder), str(folder))
        _mount("-o", "remount,bind,ro", str(folder))
    try:
        control = PageControl(site)
        site.page("/app", html(script=CONTROL_JS))
        app = shell.start(env={"TMPDIR": str(folder)})
        control.wait_page(href=APP)
        cache = desktop.cache / "io.quenlith.desktop"
        assert list((cache / "content-filters").iterdir()), "the rules were not kept"
        assert [line for line in app.stderr_lines if "temporary folder" in line] == \
            [f"quenlith: the temporary folder {folder} cannot be written "
             f"({'Read-only file system' if tmpdir == 'read-only' else 'No such file or directory'}); "
             f"using {cache}/tmp"], app.stderr
        _refuses_a_foreign_page(control, desktop)
        assert site.find(host="evil.example") == []   # stopped before its request
        assert app.close_and_wait() == 0
        assert not (cache / "tmp").exists()
    finally:
        if tmpdir == "read-only":
            subprocess.run(["umount", str(folder)], check=False)


def test_a_start_where_no_folder_can_be_written_still_keeps_other_sites_out(site, shell, desktop, tmp_path):
    # Everything under /tmp (the profile, the cache, the runtime folder, the
    # temporary folder) is read-only for the program, but the default
    # browser's log.
    log = desktop.launch_log
    log.touch()
    wrapper = tmp_path / "read-only.sh"
    wrapper.write_text(
        "#!/bin/sh\n"
        "exec unshare --mount /bin/sh -c 'mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && "
        "mount --bind \"$0\" \"$0\" && mount -o remount,bind,rw \"$0\" && exec \"$@\"' "
        f"'{log}' '{shell.binary}' \"$@\"\n")
    wrapper.chmod(0o755)
    shell.binary = str(wrapper)
    control = PageControl(site)
    site.page("/app", html(script=CONTROL_JS))
    app = shell.start(env={"TMPDIR": None})
    control.wait_page(href=APP)
    said = [line for line in app.stderr_lines if "navigation rules" in line]
    assert len(said) == 1 and said[0].startswith("quenlith: cannot compile the navigation rules ("), app.stderr
    _refuses_a_foreign_page(control, desktop)
    control.settled()
    assert control.run("location.href") == APP
    assert app.close_and_wait() == 0
    assert [line for line in app.stderr_lines if "navigation rules" in line] == said


def test_a_second_start_on_a_long_profile_path_brings_the_window_back(site, shell, tmp_path):
    # A profile path longer than a Unix socket address (107 bytes) can hold.
    data = tmp_path / ("d" * 50) / ("e" * 50)
    data.mkdir(parents=True)
    assert len(str(data / "io.quenlith.desktop" / "instance.socket")) > 107
    env = {"XDG_DATA_HOME": str(data)}
    site.page("/app", html(script="e2eReport('loaded', {})"))
    # A run before this one on the profile: whatever it leaves must not stand in the way.
    earlier = shell.start(env=env)
    site.wait_report(lambda r: r.get("kind") == "loaded")
    assert earlier.close_and_wait() == 0

    first = shell.start(env=env)
    wait_for(lambda: len([r for r in site.reports if r.get("kind") == "loaded"]) == 2, 30, "the second run's page")
    window = first.window
    first.display.run(["xdotool", "windowminimize", "--sync", str(window.id)])
    wait_for(lambda: "_NET_WM_STATE_HIDDEN" in window.state(), 10, "the window was not minimised")
    second = shell.start(env=env, wait_window=False)
    assert second.wait_exit(20) == 0
    assert "quenlith: already running; its window was brought to the front" in second.stderr_lines, second.stderr
    wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in window.state(), 10,
             lambda: f"the window stayed minimised: {window.state()}")
    assert not any("listen" in line for line in first.stderr_lines), first.stderr
    assert first.close_and_wait() == 0


def test_a_second_start_says_when_the_run_on_the_profile_does_not_answer(site, shell):
    site.page("/app", html(script="e2eReport('loaded', {})"))
    first = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    os.kill(first.pid, signal.SIGSTOP)   # it still accepts a connection, and never answers
    try:
        second = shell.start(wait_window=False)
        assert second.wait_exit(30) == 101
    finally:
        os.kill(first.pid, signal.SIGCONT)
    assert "quenlith: a run on this profile is not answering; close it and start again" in second.stderr_lines, \
        second.stderr
    assert not any("already running" in line for line in second.stderr_lines), second.stderr
    assert first.close_and_wait() == 0


def _partial_files(folder, stem):
    return sorted(p.name for p in folder.iterdir() if p.name.startswith(f".{stem}.")) if folder.exists() else []


def test_a_download_cut_short_by_the_end_of_the_session_leaves_no_partial_files(site, shell, desktop):
    folder = desktop.download_dir()
    release = threading.Event()

    def slow(request):
        def body():
            yield b"x" * 65536
            release.wait(60)   # the rest comes only after the test
            yield b"y" * 16
        return Response(200, body(), "application/octet-stream",
                        {"Content-Disposition": "attachment; filename=slow.bin"})
    site.handler("/files/slow.bin", slow)
    control = PageControl(site)
    site.page("/app", html(body="<a id=d href='/files/slow.bin' download>save</a>", script=CONTROL_JS))
    app = shell.start()
    control.wait_page(href=APP)
    try:
        control.run("document.getElementById('d').click(); true")

        def receiving():
            try:
                return any(n.endswith(".part.wkdownload") and (folder / n).stat().st_size > 0
                           for n in _partial_files(folder, "slow.bin"))
            except FileNotFoundError:
                return False
        wait_for(receiving, 20, lambda: f"no partial download: {_partial_files(folder, 'slow.bin')}")
        record = desktop.profile_dir() / "downloads-in-progress"
        assert record.exists()
        os.killpg(app.pid, signal.SIGTERM)   # as at the end of a session
        assert app.wait_exit(20) == -signal.SIGTERM
        assert _partial_files(folder, "slow.bin") == []
        assert not record.exists()
    finally:
        release.set()


def test_partial_files_a_killed_run_recorded_are_removed_at_the_next_start(site, shell, desktop):
    folder = desktop.download_dir()
    folder.mkdir(parents=True)
    ours = folder / ".report.pdf.0badf00d.part"
    leftovers = [ours, folder / ".report.pdf.0badf00d.part.wkdownload"]
    # Another program's partial file; one named like the program's that no
    # run recorded; a file of the user's that the record names.
    others = [folder / ".x.part", folder / ".notes.txt.12345678.part", folder / "thesis.odt"]
    for path in leftovers + others:
        path.write_text("kept?\n")
    profile = desktop.profile_dir()
    profile.mkdir(parents=True)
    (profile / "downloads-in-progress").write_text(f"{ours}\n{folder / 'thesis.odt'}\n")
    site.page("/app", html(script="e2eReport('loaded', {})"))
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    assert sorted(p.name for p in folder.iterdir()) == sorted(p.name for p in others)
    assert not (profile / "downloads-in-progress").exists()
    assert app.close_and_wait() == 0


def _stored_cookie_names(store):
    try:
        with sqlite3.connect(f"file:{store}?mode=ro", uri=True) as db:
            return sorted(name for (name,) in db.execute("SELECT name FROM moz_cookies"))
    except sqlite3.Error:
        return []


def test_cookies_the_full_profile_disk_cannot_keep_are_said_once(site, shell, tmp_path):
    disk = tmp_path / "disk"
    disk.mkdir()
    _mount("-t", "tmpfs", "-o", "size=4m", "tmpfs", str(disk))
    try:
        control = PageControl(site)
        site.page("/app", html(script=CONTROL_JS))
        for n in (0, 1, 2):
            site.handler(f"/login{n}", lambda r, n=n: Response(
                204, b"", headers={"Set-Cookie": f"login{n}=kept; Max-Age=86400; Path=/; Secure"}))
        app = shell.start(env={"XDG_DATA_HOME": str(disk)})
        control.wait_page(href=APP)
        lines = lambda: [line for line in app.stderr_lines if "could not be written" in line]  # noqa: E731
        # While there is room, a cookie is kept and nothing is said (the store
        # is read back a second after cookies change, a timer in whole
        # seconds, and once more two seconds later before anything is said).
        store = disk / "io.quenlith.desktop" / "cookies.sqlite"
        control.run("fetch('/login0').then(function () { return true; })")
        wait_for(lambda: _stored_cookie_names(store) == ["login0"], 10, "the cookie was not written")
        holds(lambda: not lines(), time.monotonic() + 1 + 1 + 2 + 1 + 0.5, lambda: f"said wrongly:\n{app.stderr}")
        # The disk fills up while the program runs.
        fd = os.open(disk / "filler", os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 65536):
                pass
        except OSError:
            pass
        finally:
            os.close(fd)
        assert "login1=kept" in control.run("fetch('/login1').then(function () { return document.cookie; })")
        wait_for(lines, 20, lambda: f"nothing said:\n{app.stderr}")
        assert lines() == [f"quenlith: the profile {disk}/io.quenlith.desktop could not be written (its disk is full): "
                           "sign-ins made now are not kept after this run"]
        # Said once: later cookies say nothing more.
        assert "login2=kept" in control.run("fetch('/login2').then(function () { return document.cookie; })")
        # The store is read back a second after cookies change (a timer in
        # whole seconds: up to a second late), and again two seconds later.
        changed = time.monotonic()
        holds(lambda: len(lines()) == 1, changed + 1 + 2 + 1 + 0.5, lambda: f"said again:\n{app.stderr}")
        assert app.close_and_wait() == 0
    finally:
        shell.stop_all()
        subprocess.run(["umount", "-l", str(disk)], check=False)
