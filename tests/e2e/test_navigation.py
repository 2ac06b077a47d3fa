"""Top-level navigations that the page starts without a plain link click:
window.open, redirects, frames, form submissions, and a desktop without a
default browser."""

import pytest

from harness.clicks import GRID_STYLE, STATE_JS, click, grid, input_handled
from harness.control import CONTROL_JS, PageControl
from harness.pages import html
from harness.wait import wait_for

REFUSAL = "quenlith: failed to open {} in system browser: "


@pytest.fixture
def control(site):
    return PageControl(site)


def start_grid_page(site, shell, control, cells, script=""):
    body, at = grid(cells)
    site.page("/app", html(body=body, style=GRID_STYLE, script=STATE_JS + script + CONTROL_JS))
    app = shell.start()
    control.wait_page()
    wait_for(lambda: control.run("window.__QUENLITH_DESKTOP_LINKS__ === true"), 30, "the link script never ran")
    return app, at, control.run("pageState()")


def assert_page_kept(control, start, clicks):
    state = control.run("pageState()")
    assert state == dict(start, clicks=clicks), f"the page changed: {state}, was {start}"


# (button, argument of window.open as page script, launch it must lead to or None)
OPENS = [
    ("external", "'https://evil.example/popup?x=1'", "https://evil.example/popup?x=1"),
    ("mailto", "'mailto:someone@example.org'", "mailto:someone@example.org"),
    ("internal", "'https://www.quenlith.io/popup'", None),
    ("relative", "'popup-relative?x=1'", None),
    ("empty", "''", None),
    ("no-argument", "undefined", None),
]


def test_window_open(site, shell, desktop, control):
    # Real clicks on buttons, so each call is made with a user gesture as a
    # web application's would be.
    buttons = [(name, f"<button onclick=\"opened.push(window.open({arg}))\">{name}</button>")
               for name, arg, _ in OPENS]
    buttons.append(("blank", "<button onclick=\"opened.push(window.open('about:blank'))\">blank</button>"))
    app, at, start = start_grid_page(site, shell, control, buttons, script="window.opened = [];")

    launches = []
    for clicks, (name, _, launch) in enumerate(OPENS, 1):
        click(app.window, at[name])
        if launch:
            launches.append([launch])
            wait_for(lambda: len(desktop.launches()) >= len(launches), 15,
                     lambda: f"{name}: no launch; launches: {desktop.launches()}")
        else:
            input_handled(app.window, control)  # a window, navigation or launch would have started by now
        # window.open returned null every time: no window was made.
        assert control.run("opened") == [None] * clicks, name
        assert_page_kept(control, start, clicks)
        assert desktop.launches() == launches, name
        assert len(app.windows()) == 1, name
    assert site.find("/popup") == [] and site.find("/popup-relative") == []
    assert [r for r in site.requests if r.host != "quenlith.io"] == []

    # about:blank replaces the page in the window: the page is gone and the
    # window shows an empty white document instead of the blue page.
    control.run("addEventListener('pagehide', function () {"
                " navigator.sendBeacon('/report', JSON.stringify({kind: 'gone', opened: opened})); }); true")
    click(app.window, at["blank"])
    gone = site.wait_report(lambda r: r.get("kind") == "gone", what="pagehide of the app page")
    assert gone["opened"] == [None] * (len(OPENS) + 1)

    def white():
        width, height, rgb = app.window.pixels()
        samples = [rgb[(y * width + x) * 3:(y * width + x) * 3 + 3] for x in (5, width // 2, width - 5)
                   for y in (5, height // 2, height - 5)]
        return all(p == b"\xff\xff\xff" for p in samples)
    wait_for(white, 15, "the window does not show a blank page", interval=0.3)
    assert len(app.windows()) == 1
    assert desktop.launches() == launches


@pytest.mark.parametrize("target", [
    "https://evil.example/landing?from=redirect",
    pytest.param("http://evil.example/landing", marks=pytest.mark.xfail(strict=True, reason=(
        "WebKitGTK asks no policy question for a redirect to plain http; the content rules block it but report "
        "the pre-redirect address on the service, so the shell writes 'quenlith: blocked a redirect from "
        "https://quenlith.io/go to a page off the service' and cannot hand the target off"))),
])
def test_redirect_off_the_service_is_handed_off(site, shell, desktop, control, target):
    site.redirect("/go", target)
    app, at, start = start_grid_page(site, shell, control, [("go", "<a href='/go'>go</a>")])
    click(app.window, at["go"])
    site.wait_request("/go", host="quenlith.io")
    # The hand-off is the program's answer to the redirect.
    launched = desktop.wait_launch(timeout=5)
    assert_page_kept(control, start, 1)
    assert [r for r in site.requests if r.host != "quenlith.io"] == []
    assert launched == [target]
    input_handled(app.window, control)  # a second hand-off would have started by now
    assert desktop.launches() == [[target]]


def test_frame_with_a_foreign_address_loads_inside_the_page(site, shell, desktop, control):
    site.page("/framed", html(script="e2eReport('framed', {})"), host="evil.example")
    site.page("/inner", html(body="<a href='https://other.example/from-frame' "
                                  "style='display:block;height:100vh'>out from a frame</a>",
                             script="e2eReport('inner', {})"))
    site.page("/from-frame", html(script="e2eReport('from-frame', {})"), host="other.example")
    app, at, start = start_grid_page(site, shell, control, [
        ("frame", "<iframe src='https://evil.example/framed'></iframe>"),
        ("frame-link", "<iframe src='/inner'></iframe>")])
    assert site.wait_report(lambda r: r.get("kind") == "framed").host == "evil.example"
    # A link in a frame navigates that frame, also off the service.
    site.wait_report(lambda r: r.get("kind") == "inner")
    click(app.window, at["frame-link"])
    assert site.wait_report(lambda r: r.get("kind") == "from-frame").host == "other.example"
    # The frame's navigation was decided before it loaded: a hand-off would have been started then.
    assert desktop.launches() == []
    assert_page_kept(control, start, 0)  # the clicks went to the frame, not to the page


FORMS = [
    ("post", "<form method='post' action='https://evil.example/submit'><input type='hidden' name='secret' "
             "value='s3'><button>post</button></form>", "https://evil.example/submit"),
    ("get", "<form method='get' action='https://evil.example/search'><input type='hidden' name='q' "
            "value='two words'><button>get</button></form>", "https://evil.example/search?q=two+words"),
]


def test_form_submission_to_a_foreign_site(site, shell, desktop, control):
    app, at, start = start_grid_page(site, shell, control, [(name, form) for name, form, _ in FORMS])
    for clicks, (name, _, launch) in enumerate(FORMS, 1):
        click(app.window, at[name])
        assert desktop.wait_launch(lambda a: a == [launch]) == [launch]
        assert_page_kept(control, start, clicks)
    input_handled(app.window, control)
    # The form data never left: the foreign site saw no request at all.
    assert [r for r in site.requests if r.host != "quenlith.io"] == []
    assert desktop.launches() == [[launch] for _, _, launch in FORMS]


def test_without_a_default_handler(site, shell, desktop, control):
    desktop.set_default_handler(False)
    app, at, start = start_grid_page(site, shell, control, [
        ("external", "<a href='https://evil.example/nohandler'>out</a>"),
        ("mailto", "<a href='mailto:someone@example.org'>mail</a>")])
    for clicks, (name, url) in enumerate([("external", "https://evil.example/nohandler"),
                                          ("mailto", "mailto:someone@example.org")], 1):
        click(app.window, at[name])
        line = REFUSAL.format(url)
        wait_for(lambda: any(l.startswith(line) for l in app.stderr_lines), 15,
                 lambda: f"no line {line!r} on stderr:\n{app.stderr}")
        assert_page_kept(control, start, clicks)
    assert app.running() and len(app.windows()) == 1
    assert [r for r in site.requests if r.host != "quenlith.io"] == []
