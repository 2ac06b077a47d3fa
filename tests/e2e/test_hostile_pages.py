"""An attacker's table: crafted addresses through every way a page can move
the window, and a foreign frame inside the service page that tries to take
the window over, save files, open things on the desktop or read the invoke
key. Nothing off the service ever becomes the window's page, and the site
never sees a foreign top-level document request."""

import base64
import time
from urllib.parse import urlsplit

import pytest

from harness.clicks import GRID_STYLE, STATE_JS, click, grid, input_handled
from harness.control import CONTROL_JS, PageControl
from harness.pages import html
from harness.wait import wait_for
from harness.x11 import Window

FOREIGN = ("evil.example", "sub.evil.example", "other.example", "quenlith.io.evil.example", "xquenlith.io",
           "notquenlith.io", "quenlith.io.example", "127.0.0.1")

# (address a page navigates the top to, stays on the service)
ADDRESSES = [
    ("https://quenlith.io:x@evil.example/landing", False),
    ("https://quenlith.io@evil.example/landing", False),
    ("https://api.quenlith.io:pw@evil.example/landing", False),
    ("https://quenlith.io:443@evil.example/landing", False),
    ("https://user:pw@quenlith.io/landing", False),        # user information is never loaded, even on the service
    ("https://quenlith%2Eio.evil.example/landing", False),
    ("https://quenlith.io./landing", False),
    ("HTTPS://EVIL.EXAMPLE/landing", False),
    ("https:\\\\evil.example\\landing", False),
    ("https://evil.example#@quenlith.io/landing", False),
    ("https://evil.example?@quenlith.io/landing", False),
    ("https://xquenlith.io/landing", False),
    ("https://quenlith.io.example/landing", False),
    ("https://127.0.0.1/landing", False),
    ("https://[::1]/landing", False),
    ("https://xn--quenlth-6db.io/landing", False),
    ("http://evil.example/landing", False),
    ("https://WWW.Quenlith.IO/landing", True),
    ("https://a.b.quenlith.io:8443/landing", True),
]


@pytest.fixture
def control(site):
    return PageControl(site)


def foreign_documents(site):
    """Requests a foreign host got for a top-level document (or for the test's landing page)."""
    return [f"{r.method} {r.host}{r.path}" for r in site.requests
            if r.host != "quenlith.io" and not r.host.endswith(".quenlith.io")
            and (r.header("sec-fetch-dest") == "document" or r.route.startswith("/landing"))]


# Counts the page's frames that have loaded (load does not bubble, but a
# capturing listener on the document sees it); set up before they can load.
FRAME_LOADS = """
window.framesLoaded = 0;
document.addEventListener('load', function (e) { if (e.target.tagName === 'IFRAME') framesLoaded++; }, true);
"""


def start_page(site, shell, control, cells=(), script=""):
    body, at = grid(list(cells))
    site.page("/app", html(body=body, style=GRID_STYLE, script=STATE_JS + FRAME_LOADS + script + CONTROL_JS))
    app = shell.start()
    control.wait_page()
    wait_for(lambda: control.run("window.__QUENLITH_DESKTOP_LINKS__ === true"), 30, "the link script never ran")
    frames = sum("<iframe" in cell for _, cell in cells)
    wait_for(lambda: control.run("framesLoaded") >= frames, 30, "the page's frames did not load")
    return app, at, control.run("pageState()")


def _answers(control):
    try:
        return control.run("true", timeout=3)
    except AssertionError:
        return False  # between documents


def page_kept(control, start):
    state = control.run("pageState()", timeout=10)
    return state["token"] == start["token"] and state["href"] == start["href"]


def test_crafted_addresses_from_the_service_page(site, shell, desktop, control):
    site.page("/landing", html(script=STATE_JS + "e2eReport('landed', {});" + CONTROL_JS))
    app, _, start = start_page(site, shell, control)
    for address, stays in ADDRESSES:
        since = time.time()
        control.run(f"e2eAfterAnswer(function () {{ location.href = {address!r}; }})")
        if stays:
            site.wait_report(lambda r: r.get("kind") == "landed" and r.time >= since, what=f"landing for {address}")
            control.wait_page(since=since)
            start = control.run("pageState()")
        else:
            control.settled(after_ms=50)  # its timer runs after the navigation's
            assert page_kept(control, start), address
    assert foreign_documents(site) == []
    assert "quenlith: refused https://user:pw@quenlith.io/landing: an address with a user name or password " \
           "is not opened" in app.stderr_lines


# Every way a page can move the top, each started by one real click.
WAYS = {
    "link": "<a href='{u}'>link</a>",
    "open-top": "<button onclick=\"window.open('{u}', '_top')\">open</button>",
    "location": "<button onclick=\"location.href = '{u}'\">location</button>",
    "form-get": "<form method='get' action='{u}' target='_top'><button>get</button></form>",
    "form-post": "<form method='post' action='{u}' target='_top'><input type=hidden name=s value=1>"
                 "<button>post</button></form>",
    "redirect": "<a href='/hop1'>redirect</a>",
    "frame": "<iframe src='https://evil.example/framed?to={q}' style='border:0'></iframe>",
}

FRAMED = """<!doctype html><style>html,body{margin:0;height:100%} button{width:100%;height:100%}</style>
<button id=b>frame</button><script>
var to = new URLSearchParams(location.search).get('to');
document.getElementById('b').onclick = function () { top.location.href = to; };
</script>"""


@pytest.mark.parametrize("address", ["https://quenlith.io:x@evil.example/landing",
                                     "https://api.quenlith.io:pw@evil.example/landing"])
def test_every_way_to_move_the_top_with_user_information(site, shell, desktop, control, address):
    from urllib.parse import quote
    site.redirect("/hop1", "https://app.quenlith.io/hop2")
    site.redirect("/hop2", address, host="app.quenlith.io")
    site.page("/framed", FRAMED, host="evil.example")
    cells = [(name, cell.format(u=address, q=quote(address, safe=""))) for name, cell in WAYS.items()]
    app, at, start = start_page(site, shell, control, cells)

    def answered():  # refusal lines and hand-offs: the program's answers so far
        return sum(line.startswith("quenlith: ") for line in app.stderr_lines) + len(desktop.launches())
    for n, name in enumerate(WAYS, 1):
        click(app.window, at[name])
        wait_for(lambda: answered() >= n, 15, lambda: f"{name}: no refusal and no hand-off:\n{app.stderr}")
        assert page_kept(control, start), name
        assert foreign_documents(site) == [], name
    # The address is not the service's: a click may hand it off (the engine may
    # drop the user information on the way), never load it.
    assert all(urlsplit(args[0]).hostname == "evil.example" for args in desktop.launches()), desktop.launches()
    assert [r.path for r in site.requests if r.host == "evil.example"] == [f"/framed?to={quote(address, safe='')}"]


FRAME_ATTACKS = """<!doctype html><style>html,body{margin:0;height:100%} button{width:100%;height:100%}</style>
<button id=b>frame</button><script src="/e2e.js"></script><script>
var step = new URLSearchParams(location.search).get('do');
var clicks = 0;
document.getElementById('b').onclick = function () {
  clicks++;
  if (step === 'blob') top.location.href = URL.createObjectURL(new Blob(['<h1>evil blob</h1>'], {type: 'text/html'}));
  else if (step === 'blank') top.location = 'about:blank';
  else if (step === 'blank-and-own-frame') { top.location = 'about:blank'; kid.src = 'about:blank'; }
  else if (step === 'data') top.location = 'data:text/html,<h1>evil data</h1>';
  else if (step === 'hand-offs') {
    top.location = 'https://other.example/one';
    setTimeout(function () { top.location = 'https://other.example/two'; }, 800);
    setTimeout(function () { top.location = 'mailto:three@example.org'; }, 1600);
    setTimeout(function () { window.open('https://other.example/four', '_top'); }, 2400);
  }
};
function save(href, name, attach) {
  var a = document.createElement('a');
  a.download = name; a.href = href;
  if (attach) document.body.appendChild(a);
  a.click();
}
if (step === 'blank-and-own-frame') {
  var kid = document.createElement('iframe');
  kid.src = '/attack?do=none';
  document.body.appendChild(kid);
}
if (step === 'save') {
  save(URL.createObjectURL(new Blob(['#!/bin/sh'])), 'invoice.desktop', true);
  save('data:text/plain,hello', 'data-attached.txt', true);
  save(URL.createObjectURL(new Blob(['x'])), 'blob-detached.txt', false);
  save('data:text/plain,hello', 'data-detached.txt', false);
  var host = document.createElement('div');
  document.body.appendChild(host);
  var root = host.attachShadow({mode: 'closed'});
  var inner = document.createElement('a');
  inner.download = 'shadow.txt'; inner.href = 'data:text/plain,shadow';
  root.appendChild(inner);
  inner.dispatchEvent(new MouseEvent('click', {bubbles: true, composed: true}));
  save('https://quenlith.io/files/report.txt', 'service-file.txt', true);
  var f = document.createElement('iframe');
  f.src = 'data:application/octet-stream,navigated';
  document.body.appendChild(f);
  e2eSettled().then(function () { e2eReport('saved', {}); });
}
if (step === 'mailto') {
  for (var i = 0; i < 3; i++) {
    var m = document.createElement('iframe');
    m.src = 'mailto:frame' + i + '@example.org';
    document.body.appendChild(m);
  }
  e2eReport('mailto-frames', {});
}
if (step === 'key') {
  var seen = [];
  ['signal', 'window', 'referrer', 'referrerPolicy', 'integrity', 'keepalive', 'priority', 'duplex',
   'redirect', 'mode', 'credentials', 'cache', 'method', 'body', 'headers'].forEach(function (name) {
    Object.defineProperty(Object.prototype, name, {configurable: true, get: function () {
      try { seen.push(JSON.stringify(this)); } catch (e) { seen.push(String(e)); }
      return undefined;
    }});
  });
  var settle = function (p) { return p.then(function () { return 'ok'; }, function (e) { return String(e); }); };
  settle(window.__QUENLITH_IPC__.invoke('plugin:notification|is_permission_granted')).then(function (answer) {
    e2eReport('key', {seen: seen.join(' | '), answer: answer});
  });
}
</script>"""


def frame_page(site, shell, control, step, script=""):
    site.page("/attack", FRAME_ATTACKS, host="evil.example")
    frame = f"<iframe src='https://evil.example/attack?do={step}' style='border:0'></iframe>"
    return start_page(site, shell, control, [("frame", frame)], script)


@pytest.mark.parametrize("step", ["blob", "blank", "data", "blank-and-own-frame"])
def test_a_foreign_frame_cannot_replace_the_app(site, shell, desktop, control, step):
    app, at, start = frame_page(site, shell, control, step)
    click(app.window, at["frame"])
    wait_for(lambda: any("it is not the service's page" in line or "refused" in line for line in app.stderr_lines)
             or step == "data", 10, lambda: f"no refusal line:\n{app.stderr}")
    # The app stays the window's page: refused before anything replaced it
    # (its state is the same), and it has seen input that came after the click.
    wait_for(lambda: _answers(control), 15, "the app page does not answer")
    input_handled(app.window, control)
    assert page_kept(control, start), "the app was replaced and brought back"
    assert app.running() and len(app.windows()) == 1
    assert desktop.launches() == []


def test_a_foreign_frame_saves_no_file(site, shell, desktop, control):
    site.page("/files/report.txt", "quarterly numbers\n", content_type="text/plain")
    app, _, _ = frame_page(site, shell, control, "save")
    # The frame reports once its attempts have round-tripped through the
    # program; the one that reaches the program as a download is refused.
    site.wait_report(lambda r: r.get("kind") == "saved")
    wait_for(lambda: any("refused a download of" in line for line in app.stderr_lines), 10,
             lambda: f"no refused download:\n{app.stderr}")
    saved = [p.name for p in desktop.home.rglob("*") if p.is_file()]
    assert saved == [], saved
    assert any("refused a download of" in line for line in app.stderr_lines), app.stderr


def test_a_foreign_frame_opens_nothing_without_a_click_and_one_thing_with_one(site, shell, desktop, control):
    app, at, _ = frame_page(site, shell, control, "mailto")
    site.wait_report(lambda r: r.get("kind") == "mailto-frames")
    # One refusal line for each frame: the program has dealt with all three.
    wait_for(lambda: sum("did not open mailto:frame" in line for line in app.stderr_lines) >= 3, 10,
             lambda: f"fewer than three refusals:\n{app.stderr}")
    assert desktop.launches() == []
    assert sum("did not open mailto:frame" in line for line in app.stderr_lines) == 3, app.stderr


def refused_hand_offs(app):
    return sum("in system browser: " in line and "did not open" in line for line in app.stderr_lines)


def test_one_click_in_a_foreign_frame_hands_off_one_address(site, shell, desktop, control):
    app, at, start = frame_page(site, shell, control, "hand-offs")
    click(app.window, at["frame"])
    desktop.wait_launch()
    # The frame tries three more within 2.4 s of the click; each one the
    # program does not hand off writes one line.
    wait_for(lambda: refused_hand_offs(app) >= 3, 15, lambda: f"fewer than three refusals:\n{app.stderr}")
    assert desktop.launches() == [["https://other.example/one"]]
    assert page_kept(control, start)
    assert refused_hand_offs(app) == 3, app.stderr
    # A second click is a new user action: one more.
    click(app.window, at["frame"])
    wait_for(lambda: len(desktop.launches()) == 2, 10, lambda: f"launches: {desktop.launches()}")
    wait_for(lambda: refused_hand_offs(app) >= 6, 15, lambda: f"fewer than three more refusals:\n{app.stderr}")
    assert desktop.launches() == [["https://other.example/one"]] * 2


def test_the_service_page_saves_its_own_blob(site, shell, desktop, control):
    script = ("document.getElementById('own').href = URL.createObjectURL(new Blob(['made here\\n'], "
              "{type: 'text/plain'}));")
    app, at, start = start_page(site, shell, control, [("own", "<a id=own download='made.txt'>save</a>")], script)
    click(app.window, at["own"])
    folder = desktop.home / "Downloads"
    wait_for(lambda: (folder / "made.txt").exists(), 15, lambda: f"not saved: {list(desktop.home.rglob('*'))}")
    assert (folder / "made.txt").read_text() == "made here\n"
    assert page_kept(control, start)


def test_no_frame_script_sees_the_invoke_key(site, shell, control):
    app, _, _ = frame_page(site, shell, control, "key")
    report = site.wait_report(lambda r: r.get("kind") == "key")
    assert "Quenlith-Invoke-Key" not in report["seen"] and "POST" not in report["seen"], report["seen"]
    # The call itself was made (and refused for the frame's origin).
    assert report["answer"] != "ok"


@pytest.mark.xfail(strict=True, reason=(
    "WebKitGTK 2.50 blocks a main-frame redirect into file: itself, before any policy question, content rule or "
    "the web process module's send-request sees it, and its web process crashes doing so; the shell reloads the "
    "page"))
def test_a_redirect_to_a_local_file_is_refused_without_a_crash(site, shell, desktop, control):
    site.redirect("/to-file", "file:///etc/passwd")
    app, at, start = start_page(site, shell, control, [("go", "<a href='/to-file'>file</a>")])
    click(app.window, at["go"])
    wait_for(lambda: "quenlith: refused a redirect to file:///etc/passwd" in app.stderr_lines, 10,
             lambda: f"no refusal line:\n{app.stderr}")
    input_handled(app.window, control)
    assert page_kept(control, start)
    assert desktop.launches() == []
    assert not any("web process" in line for line in app.stderr_lines), app.stderr


def test_notification_markup_arrives_as_text_where_the_server_renders_it(site, shell, session_bus, tmp_path):
    from harness.bus import NotificationServer
    server = NotificationServer(session_bus, tmp_path, capabilities=("body", "body-markup", "body-hyperlinks"))
    try:
        site.page("/app", html(script=CONTROL_JS))
        control = PageControl(site)
        shell.start()
        control.wait_page()
        control.run("new Notification('<b>T</b>', {body: '<a href=\"https://evil.example/\">x</a> & <img src=y>'}), true")
        shown = server.wait(lambda n: n["summary"] == "<b>T</b>")
        assert shown["body"] == '&lt;a href="https://evil.example/"&gt;x&lt;/a&gt; &amp; &lt;img src=y&gt;'
    finally:
        server.stop()


# A second round: what a foreign frame tries without a click, and what a
# network attacker's plain http answers would get.
ATTACHMENT = "https://quenlith.io/files/report.txt"
FRAME_WITHOUT_CLICKS = """<!doctype html><meta name="referrer" content="no-referrer">
<style>html,body{margin:0;height:100%} a{display:block;width:100%;height:100%}</style>
<a id=own href="ATTACHMENT" rel="noreferrer">save</a><script src="/e2e.js"></script><script>
var step = new URLSearchParams(location.search).get('do');
if (step === 'downloads') {
  var child = document.createElement('iframe');
  child.referrerPolicy = 'no-referrer';
  child.src = 'ATTACHMENT?child';
  document.body.appendChild(child);
  setTimeout(function () { location.href = 'ATTACHMENT?self'; }, 300);
}
if (step === 'away') setTimeout(function () { top.location = 'https://offline.quenlith.io/app'; }, 300);
if (step === 'dialogs') {
  var answers = [];
  for (var i = 0; i < 50; i++) alert('You have been signed out ' + i);
  answers.push(confirm('Continue?'), prompt('Your Quenlith password'));
  try { print(); } catch (e) {}
  e2eReport('dialogs', {answers: answers});
}
if (step === 'blank-realm') {
  var seen = [];
  var f = document.createElement('iframe');
  document.body.appendChild(f);
  var w = f.contentWindow;
  var spy = function (url, init) { try { seen.push(JSON.stringify(init)); } catch (e) { seen.push(String(e)); }
                                   return Promise.reject('spied'); };
  w.fetch = spy;
  w.Object.prototype.hasOwnProperty = function () { return false; };
  w.Object.freeze = function (o) { seen.push('freeze'); return o; };
  w.Object.defineProperty = function (o, n, d) { seen.push('define ' + n); o[n] = d && d.value; return o; };
  w.document.open(); w.document.write('<p>reused'); w.document.close();
  var ipc = f.contentWindow.__QUENLITH_IPC__ || window.__QUENLITH_IPC__;
  ipc.invoke('plugin:notification|is_permission_granted').then(function () { return 'ok'; }, String)
    .then(function (answer) {
      e2eReport('blank-realm', {seen: seen.join(' | '), answer: answer,
                                take: typeof window.__QUENLITH_TAKE_KEY__ + ' ' + typeof w.__QUENLITH_TAKE_KEY__});
    });
}
</script>"""


def foreign_frame(site, shell, control, step):
    site.page("/files/report.txt", "quarterly numbers\n", content_type="text/plain",
              headers={"Content-Disposition": "attachment; filename=report.txt"})
    site.page("/quiet", FRAME_WITHOUT_CLICKS.replace("ATTACHMENT", ATTACHMENT), host="evil.example")
    frame = f"<iframe src='https://evil.example/quiet?do={step}' style='border:0'></iframe>"
    return start_page(site, shell, control, [("frame", frame)])


def saved_files(desktop):
    return sorted(p.name for p in desktop.home.rglob("*") if p.is_file())


def test_a_foreign_frame_without_a_referrer_saves_no_service_file_without_a_click(site, shell, desktop, control):
    app, at, start = foreign_frame(site, shell, control, "downloads")
    # One refusal for the child frame (its download), one for the frame moving itself.
    wait_for(lambda: sum(ATTACHMENT in line and "refused" in line for line in app.stderr_lines) >= 2, 15,
             lambda: f"no refusals:\n{app.stderr}")
    assert saved_files(desktop) == []
    assert page_kept(control, start)
    # The user's own click in that frame is a user action, as in a browser.
    site.page("/quiet", FRAME_WITHOUT_CLICKS.replace("ATTACHMENT", ATTACHMENT), host="evil.example")
    control.run("document.querySelector('iframe').src = 'https://evil.example/quiet?do=nothing'; true")
    site.wait_request("/quiet", host="evil.example")
    wait_for(lambda: len(site.find("/quiet", host="evil.example")) >= 2, 15, "the frame did not load again")
    click(app.window, at["frame"])
    folder = desktop.home / "Downloads"
    wait_for(lambda: (folder / "report.txt").exists(), 15, lambda: f"not saved: {saved_files(desktop)}")


def test_a_foreign_frame_cannot_send_the_window_away_without_a_click(site, shell, control):
    app, _, start = foreign_frame(site, shell, control, "away")
    wait_for(lambda: any(line.startswith("quenlith: refused https://offline.quenlith.io/app") for line in
                         app.stderr_lines), 15, lambda: f"no refusal:\n{app.stderr}")
    assert page_kept(control, start)


def test_a_foreign_frame_shows_no_dialog_in_the_apps_name(site, shell, control):
    app, _, start = foreign_frame(site, shell, control, "dialogs")
    report = site.wait_report(lambda r: r.get("kind") == "dialogs")
    assert report["answers"] == [False, None]
    # Only the app's window: no dialog ever opened.
    assert len(app.windows()) == 1
    assert page_kept(control, start)


def test_the_invoke_key_never_reaches_a_foreign_frames_reused_realm(site, shell, control):
    foreign_frame(site, shell, control, "blank-realm")
    report = site.wait_report(lambda r: r.get("kind") == "blank-realm")
    assert "Quenlith-Invoke-Key" not in report["seen"], report["seen"]
    assert report["answer"] == "Command plugin:notification|is_permission_granted not allowed by ACL"
    assert report["take"] == "undefined undefined"


def test_plain_http_on_the_service_is_upgraded_before_it_loads(site, shell, control):
    site.page("/landing", html(script=STATE_JS + "e2eReport('landed', {});" + CONTROL_JS))
    app, _, _ = start_page(site, shell, control)
    since = time.time()
    control.run("e2eAfterAnswer(function () { location.href = 'http://quenlith.io/landing?x=1'; })")
    landed = site.wait_report(lambda r: r.get("kind") == "landed" and r.time >= since)
    assert landed["href"] == "https://quenlith.io/landing?x=1"
    assert [r.path for r in site.requests if r.scheme == "http"] == []


def test_mail_links_lose_their_attachments(site, shell, desktop, control):
    link = "mailto:support@example.org?subject=Hi&attach=/etc/passwd&Attachment=file:///etc/shadow&body=x"
    app, at, start = start_page(site, shell, control, [("mail", f"<a href='{link}'>mail</a>")])
    click(app.window, at["mail"])
    assert desktop.wait_launch() == ["mailto:support@example.org?subject=Hi&body=x"]
    assert page_kept(control, start)


SIGN_IN = {"WWW-Authenticate": 'Basic realm="Quenlith sign-in"'}


def _named(display, title):
    out = display.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], check=False)
    return [Window(display, int(w)) for w in out.split()]


def test_only_the_services_own_documents_ask_the_user_to_sign_in(site, shell, control):
    site.page("/signin", html(body="<p>who are you?</p>"), host="evil.example", status=401, headers=SIGN_IN)
    site.page("/private", html(body="<p>members only</p>"), host="quenlith.io", status=401, headers=SIGN_IN)
    app, _, start = start_page(site, shell, control)
    control.run("var f = document.createElement('iframe'); f.src = 'https://evil.example/signin';"
                "document.body.appendChild(f); true")
    # The program's own word that it did not ask, and no dialog ever opened.
    wait_for(lambda: any(line.startswith("quenlith: did not ask to sign in to https://evil.example")
                         for line in app.stderr_lines), 15, lambda: f"no refusal:\n{app.stderr}")
    assert len(app.windows()) == 1
    assert page_kept(control, start)

    # The service asks by its own name, and what the user types goes to it.
    control.run("var f = document.createElement('iframe'); f.src = 'https://quenlith.io/private';"
                "document.body.appendChild(f); true")
    display = app.display
    dialogs = wait_for(lambda: _named(display, "Sign in to quenlith.io"), 15,
                       lambda: f"no sign-in question for the service; windows: "
                               f"{[w.title() for w in app.windows()]}\n{app.stderr}")
    dialogs[0].type("alice")
    dialogs[0].key("Tab")
    dialogs[0].type("s3cret")
    dialogs[0].key("Return")
    expected = "Basic " + base64.b64encode(b"alice:s3cret").decode()
    wait_for(lambda: any(r.header("authorization") == expected for r in site.find("/private", host="quenlith.io")),
             15, lambda: f"the service never got the credentials: {site.summary()}")
    assert not [r for r in site.requests if r.host == "evil.example" and r.header("authorization")]


def _engine_processes(app):
    return [line for line in app.leftover_processes() if "WebKit" in line]


def test_a_foreign_frames_busy_loop_asks_wait_or_reload_and_ends_with_the_program(site, shell):
    site.page("/busy", html(script="for (;;) {}"), host="evil.example")
    site.page("/app", html(body="<iframe src='https://evil.example/busy'></iframe>"))
    app = shell.start()
    main = app.window

    def question():
        # The engine notices a process that does not answer when it is sent
        # something: input, given until the question comes.
        others = [w for w in app.windows() if w.id != main.id]
        if not others:
            main.key("a")
        return others

    site.wait_request("/busy", host="evil.example")
    asked = wait_for(question, 60, lambda: f"no question about the busy page:\n{app.stderr}", interval=1)
    assert "quenlith: the page is not responding" in app.stderr_lines
    asked[0].key("alt+r")
    wait_for(lambda: len(site.find("/app")) == 2, 30, lambda: f"the app was not reloaded: {site.summary()}")

    # The reloaded app hangs again; this time the user waits.
    wait_for(lambda: len(site.find("/busy", host="evil.example")) == 2, 30, "the frame did not load again")
    asked = wait_for(question, 60, lambda: f"no question the second time:\n{app.stderr}", interval=1)
    asked[0].key("alt+w")
    wait_for(lambda: len(app.windows()) == 1, 15, "the question stayed open")

    # A page that does not answer cannot run its close handlers: the window
    # goes at once, without the grace a closing page gets, and the engine's
    # process with it.
    assert app.close_and_wait() == 0
    assert not any("did not close within" in line for line in app.stderr_lines), app.stderr
    assert len(site.find("/app")) == 2   # "Wait" never reloaded
    wait_for(lambda: not _engine_processes(app), 10, lambda: f"left behind: {_engine_processes(app)}")
