"""Browser behaviour of the web view with real input: reload and history keys,
no zoom keys, find in page, downloads, permission prompts, and recovery when
the web process dies."""

import os
import signal
import time
from pathlib import Path

import pytest

from harness.control import CONTROL_JS, PageControl
from harness.pages import html
from harness.wait import wait_for

APP = "https://quenlith.io/app"

# Records the keys the page saw; `cancelKeys` lists keys whose default it prevents.
KEYS_JS = """
window.keysSeen = [];
window.cancelKeys = [];
window.addEventListener('keydown', function (e) {
  keysSeen.push(e.key);
  if (cancelKeys.indexOf(e.key) >= 0) e.preventDefault();
}, true);
"""


def controlled(site, control, path="/app", body="", script=""):
    site.page(path, html(body=body, script=KEYS_JS + script + CONTROL_JS))


# Navigating from a command: answer first, then leave the document.
GO_SECOND = "e2eAfterAnswer(function () { location.href = '/second'; })"


def gets(site, path):
    return [r for r in site.requests if r.method == "GET" and r.route == path and r.host == "quenlith.io"]


def test_reload_keys_unless_cancelled_and_no_zoom_keys(site, shell):
    control = PageControl(site)
    controlled(site, control, body="<p style='width:50vw' id=w>wide</p>")
    app = shell.start()
    control.wait_page(href=APP)
    app.window.click(300, 300)  # the page has the keyboard focus

    # The reload keys fetch the page again; the cache-bypassing ones say so.
    for keys, bypass in (("F5", False), ("ctrl+r", False), ("ctrl+shift+r", True), ("ctrl+F5", True)):
        before, since = len(gets(site, "/app")), time.time()
        app.window.key(keys)
        control.wait_page(since=since, href=APP)
        assert len(gets(site, "/app")) == before + 1, keys
        assert (gets(site, "/app")[-1].header("cache-control") == "no-cache") == bypass, keys

    # A page that cancels the key keeps it: it saw the key, nothing was fetched.
    control.run("cancelKeys = ['F5', 'r']; keysSeen = []; true")
    before = len(gets(site, "/app"))
    app.window.key("F5", "ctrl+r")
    wait_for(lambda: control.run("keysSeen.indexOf('r') >= 0"), 10, "the page did not see F5 and Ctrl+R")
    control.settled()  # the program has had the page's answer to both keys
    assert len(gets(site, "/app")) == before
    assert control.run("keysSeen.indexOf('F5') >= 0 && cancelKeys.length === 2")  # same document

    # No zoom keys: scale and layout stay as they were.
    measure = ("[window.devicePixelRatio, window.visualViewport.scale, window.innerWidth,"
               " document.getElementById('w').getBoundingClientRect().width]")
    start = control.run(measure)
    app.window.key("ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0")
    wait_for(lambda: control.run("keysSeen.indexOf('0') >= 0"), 10, "the page did not see the zoom keys")
    control.run("window.wheels = 0; addEventListener('wheel', function () { wheels++; }); true")
    app.window.click(300, 300)
    app.display.run(["xdotool", "keydown", "ctrl", "click", "--repeat", "3", "4", "click", "5", "keyup", "ctrl"])
    wait_for(lambda: control.run("wheels") >= 4, 10, "the page did not see Ctrl+wheel")
    control.settled()  # the program has had the page's answer to the keys and the wheel
    assert control.run(measure) == start
    assert start[0] == 1 and start[1] == 1


def _href(control):
    try:
        return control.run("location.href", timeout=3)
    except AssertionError:
        return None  # between documents


def test_alt_arrows_walk_the_history_of_two_pages(site, shell):
    control = PageControl(site)
    controlled(site, control)
    controlled(site, control, "/second")
    app = shell.start()
    control.wait_page(href=APP)
    since = time.time()
    control.run(GO_SECOND)
    control.wait_page(since=since, href="https://quenlith.io/second")
    app.window.click(300, 300)
    for keys, href in (("alt+Left", APP), ("alt+Right", "https://quenlith.io/second"), ("alt+Left", APP)):
        app.window.key(keys)
        wait_for(lambda: _href(control) == href, 8, lambda: f"{keys} did not reach {href}: {_href(control)}")
    # A page that cancels the key keeps it.
    control.run("cancelKeys = ['ArrowRight']; keysSeen = []; true")
    app.window.key("alt+Right")
    wait_for(lambda: control.run("keysSeen.indexOf('ArrowRight') >= 0"), 10, "the page did not see Alt+Right")
    control.settled()  # the program has dealt with any history step the key started
    assert _href(control) == APP


def test_ctrl_p_opens_the_print_dialog(site, shell):
    control = PageControl(site)
    controlled(site, control)
    app = shell.start()
    control.wait_page(href=APP)
    app.window.click(300, 300)
    app.window.key("ctrl+p")
    dialog = wait_for(lambda: _dialogs(app.display, "Print"), 15, "no print dialog")[0]
    app.display.run(["xdotool", "windowactivate", "--sync", dialog], check=False)
    app.display.run(["xdotool", "key", "--clearmodifiers", "Escape"])
    wait_for(lambda: not _dialogs(app.display, "Print"), 10, "the print dialog stayed open")
    assert control.run("keysSeen.indexOf('p') >= 0")


FIND_BODY = ("<p style='font-size:40px'><span id=a>Banana</span> apple <span id=b>banana</span>"
             " cherry <span id=c>BANANA</span></p><input id=i>")
SELECTED = "(function (s) { return s.anchorNode ? s.anchorNode.parentElement.id + ':' + s : ''; })(getSelection())"


def test_find_bar_searches_the_page_and_escape_gives_focus_back(site, shell):
    control = PageControl(site)
    controlled(site, control, body=FIND_BODY)
    app = shell.start()
    control.wait_page(href=APP)
    app.window.click(600, 600)
    full = control.run("window.innerHeight")

    app.window.key("ctrl+f")
    # The bar takes its room above the page.
    wait_for(lambda: control.run("window.innerHeight") < full, 10, "the find bar did not open")
    app.window.type("BANANA")
    app.window.key("Return")
    wait_for(lambda: control.run(SELECTED).lower().endswith(":banana"), 10,
             lambda: f"no match selected: {control.run(SELECTED)!r}")
    # The typed word went to the bar, not to the page.
    assert "B" not in control.run("keysSeen")
    # Enter and Shift+Enter walk the three matches forwards and back.
    first = control.run(SELECTED)
    app.window.key("Return")
    wait_for(lambda: control.run(SELECTED) != first, 10, "Enter did not move to the next match")
    app.window.key("shift+Return")
    wait_for(lambda: control.run(SELECTED) == first, 10,
             lambda: f"Shift+Enter did not go back to {first}: {control.run(SELECTED)}")

    app.window.key("Escape")
    wait_for(lambda: control.run("window.innerHeight") == full, 10, "the find bar did not close")
    # Keys go to the page again.
    control.run("keysSeen = []; true")
    app.window.type("xy")
    wait_for(lambda: control.run("keysSeen.join('')") == "xy", 10,
             lambda: f"the page did not get the keys: {control.run('keysSeen')}")


def test_downloads_land_in_the_download_folder_without_overwriting(site, shell, desktop, notifications):
    folder = desktop.download_dir()
    control = PageControl(site)
    site.page("/files/report.txt", "quarterly numbers\n", content_type="text/plain")
    site.page("/app", html(body="<a id=d href='/files/report.txt' download "
                                "style='display:block;height:45vh;background:#fc0'>save</a>"
                                "<a id=e href='https://evil.example/file.txt' download "
                                "style='display:block;height:45vh;background:#c30'>evil</a>",
                           script="e2eReport('loaded', {});" + CONTROL_JS))
    site.page("/file.txt", "not for you\n", host="evil.example", content_type="text/plain")
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    control.wait_page()

    for n, name in enumerate(("report.txt", "report (1).txt"), 1):
        app.window.click(300, 100)
        notifications.wait(lambda x: x["summary"] == "Download complete" and x["body"] == name)
        assert (folder / name).read_text() == "quarterly numbers\n"
    assert sorted(p.name for p in folder.iterdir()) == ["report (1).txt", "report.txt"]  # no .part left

    # Off the service: handed to the default browser, nothing saved.
    app.window.click(300, app.window.geometry().height * 0.7)
    assert desktop.wait_launch() == ["https://evil.example/file.txt"]
    control.settled()  # what else the program made of that click, it has started by now
    assert sorted(p.name for p in folder.iterdir()) == ["report (1).txt", "report.txt"]
    assert not [r for r in site.requests if r.host == "evil.example"]
    assert [n["summary"] for n in notifications.records()] == ["Download complete"] * 2


GEO = """
window.geo = function (nav) {
  return new Promise(function (done) {
    (nav || navigator).geolocation.getCurrentPosition(function () { done('position'); },
      function (e) { done(e.code === e.PERMISSION_DENIED ? 'denied' : 'allowed:' + e.code); },
      {timeout: 5000});
  });
};
"""


def _dialogs(display, title, visible=True):
    """Windows with that title; visible=False also counts those made but not yet mapped by the window manager."""
    out = display.run(["xdotool", "search", *(["--onlyvisible"] if visible else []), "--name", f"^{title}$"],
                      check=False)
    return out.split()


def _prompts(display, visible=True):
    return _dialogs(display, "Permission request", visible)


@pytest.mark.parametrize("answer, result", [("Escape", "denied"), ("alt+a", "allowed")])
def test_geolocation_prompt_for_the_service_is_answered_and_remembered(site, shell, answer, result):
    control = PageControl(site)
    site.page("/app", html(script=GEO + CONTROL_JS))
    app = shell.start()
    control.wait_page(href=APP)
    display = app.display
    control.run("window.pending = geo(); true")
    wait_for(lambda: _prompts(display), 15, "no permission prompt")
    prompt = _prompts(display)[0]
    display.run(["xdotool", "windowactivate", "--sync", prompt], check=False)
    display.run(["xdotool", "key", "--clearmodifiers", answer])
    got = control.run("pending")
    # Allowed, the request reaches the position source (none here: unavailable, not denied).
    assert got == result if result == "denied" else got != "denied", got
    wait_for(lambda: not _prompts(display), 10, "the prompt stayed open")
    # Remembered for the run: the same answer, no second prompt.
    assert control.run("geo()") == got
    assert not _prompts(display)


# The prompt is no modal dialog: the window's close button still works.
def test_one_prompt_for_repeated_asks_and_closing_the_window_with_it_open_exits(site, shell):
    control = PageControl(site)
    site.page("/app", html(script=GEO + CONTROL_JS))
    app = shell.start()
    control.wait_page(href=APP)
    control.run("window.pending = Promise.all([geo(), geo(), geo()]); true")
    wait_for(lambda: _prompts(app.display), 15, "no permission prompt")
    # The program has had all three asks, and made any window for them.
    control.settled()
    assert len(_prompts(app.display, visible=False)) == 1
    assert app.close_and_wait() == 0
    assert not _prompts(app.display)


# The foreign frame asks itself, or through a blank child frame it made: that
# child has no address of its own but the frame's origin.
@pytest.mark.parametrize("asker", ["undefined", "blankChild().navigator"])
def test_geolocation_from_a_foreign_frame_is_denied_without_prompt(site, shell, asker):
    child = ("function blankChild() { var f = document.createElement('iframe');"
             " document.documentElement.appendChild(f); return f.contentWindow; }")
    site.page("/frame", html(script=GEO + child + f"geo({asker}).then(function (v) {{"
                             " e2eReport('frame-geo', {value: v}); });"), host="evil.example")
    site.page("/app", html(body="<iframe src='https://evil.example/frame' allow='geolocation'></iframe>"))
    app = shell.start()
    # The frame's answer comes after any prompt for its ask would have been made.
    wait_for(lambda: _prompts(app.display, visible=False) or site.find("/report", "evil.example", "POST"), 30,
             "neither a prompt nor the frame's answer", interval=0.2)
    prompted = bool(_prompts(app.display, visible=False))
    if prompted:
        app.display.run(["xdotool", "key", "--clearmodifiers", "Escape"])
    assert not prompted, "a prompt was shown for the evil.example frame"
    assert site.wait_report(lambda r: r.get("kind") == "frame-geo")["value"] == "denied"



# Every other request a foreign frame could make answers as after a refusal.
FOREIGN_ASKS = """
function outcome(p) {
  return p.then(function (v) { return Array.isArray(v) ? 'list:' + v.length : 'granted'; },
                function (e) { return e.name; });
}
var lockError = new Promise(function (done) {
  document.addEventListener('pointerlockerror', function () { done('pointerlockerror'); });
});
Promise.all([
  outcome(navigator.mediaDevices.getUserMedia({audio: true, video: true})),
  outcome(navigator.mediaDevices.getDisplayMedia()),
  outcome(navigator.mediaDevices.enumerateDevices()),
  outcome(navigator.clipboard.readText()),
  outcome(navigator.clipboard.read()),
  Promise.resolve(document.execCommand('PASTE')),
  Promise.resolve(document.execCommand('selectAll')),
  (document.body.requestPointerLock(), lockError),
]).then(function (v) { e2eReport('frame-asks', {value: v}); });
"""


def test_other_permission_requests_from_a_foreign_frame_are_refused_without_prompt(site, shell):
    site.page("/frame", html(script=FOREIGN_ASKS), host="evil.example")
    site.page("/app", html(body="<iframe src='https://evil.example/frame' "
                                "allow='camera; microphone; display-capture; clipboard-read'></iframe>"))
    app = shell.start()
    got = site.wait_report(lambda r: r.get("kind") == "frame-asks")["value"]
    assert not _prompts(app.display)
    assert got == ["NotAllowedError", "NotAllowedError", "list:0", "NotAllowedError", "NotAllowedError",
                   False, True, "pointerlockerror"]

def _web_process(pid):
    """The web engine's page process started by the program."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
            cmd = Path(f"/proc/{entry}/cmdline").read_bytes()
        except OSError:
            continue
        fields = stat.rsplit(")", 1)[1].split()
        if int(fields[1]) == pid and fields[0] != "Z" and b"WebKitWebProcess" in cmd:
            return int(entry)
    return None


def _banner_shown(app):
    """Something at the window's top that the empty view's background is not: the crash banner."""
    width, height, rgb = app.window.pixels()
    at = lambda x, y: rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]
    return at(5, 10) != at(5, height // 2)


def test_killed_web_process_reloads_the_page_until_it_keeps_dying(site, shell):
    control = PageControl(site)
    controlled(site, control)
    controlled(site, control, "/second")
    app = shell.start()
    control.wait_page(href=APP)
    control.run(GO_SECOND)
    control.wait_page(href="https://quenlith.io/second")
    reloading = "quenlith: the web process crashed; reloading the page"

    # The last committed page comes back, three times.
    for n in range(1, 4):
        victim = wait_for(lambda: _web_process(app.pid), 10, "no web process")
        before, since = len(gets(site, "/second")), time.time()
        os.kill(victim, signal.SIGKILL)
        control.wait_page(since=since, href="https://quenlith.io/second", timeout=20)
        assert len(gets(site, "/second")) == before + 1
        assert app.stderr_lines.count(reloading) == n

    # The fourth within a minute: no reload, the message instead.
    victim = wait_for(lambda: _web_process(app.pid), 10, "no web process")
    before = len(site.requests)
    os.kill(victim, signal.SIGKILL)
    wait_for(lambda: "not reloading again" in app.stderr, 10, lambda: f"stderr:\n{app.stderr}")
    assert "quenlith: the web process crashed; not reloading again: too many terminations within a minute" \
        in app.stderr_lines
    # The banner is drawn once the handler that wrote the line has returned;
    # a reload started there would have started a web process at once.
    wait_for(lambda: _banner_shown(app), 10, "no banner at the top of the window", interval=0.3)
    assert _web_process(app.pid) is None
    assert not [r for r in site.requests[before:] if r.route in ("/app", "/second")]
    assert app.running()

    # The message's Reload button has the focus: Enter brings the page back.
    since = time.time()
    app.window.key("Return")
    control.wait_page(since=since, href="https://quenlith.io/second", timeout=20)
