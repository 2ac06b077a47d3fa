"""The service's frames work as in a browser: what the app's page or a frame of
another site does inside a frame loads there, started by a click or by a
timer, while the window's page stays the app (the attacks on it are in
test_hostile_pages.py). No frame's navigation is refused for the window's
page's rules, and the program says nothing of them."""

import pytest

from harness.clicks import GRID_STYLE, STATE_JS, click, grid, input_handled
from harness.control import CONTROL_JS, PageControl
from harness.pages import html
from harness.wait import wait_for


@pytest.fixture
def control(site):
    return PageControl(site)


# What the app's page sets on a frame of its own (a preview pane, a "clear"
# button), and how the frame's new document says it is there: a srcdoc and an
# about:blank document are the app's own origin and report through it; a
# data: document has none and tells the app by a message.
SETS = {
    "srcdoc": "f.srcdoc = \"<p>preview</p><script>parent.framed('srcdoc', location.href)<\\/script>\"",
    "blank": "f.onload = function () { framed('blank', f.contentWindow.location.href); }; f.src = 'about:blank'",
    "data": "f.src = 'data:text/html,<p>data</p><script>parent.postMessage(location.protocol, \"*\")<\\/script>'",
}

APP_FRAMES_JS = """
window.framed = function (name, href) { e2eReport('framed', {name: name, document: href}); };
addEventListener('message', function (event) { if (event.data === 'data:') framed('data', 'data:'); });
window.setFrame = function (name) {
  var f = document.getElementById('frame-' + name);
  f.onload = null;
  SETS[name];
};
"""


def app_page(site, shell, control, cells, script):
    body, at = grid(cells)
    site.page("/inner", html(body="<p>inner</p>"))
    site.page("/app", html(body=body, style=GRID_STYLE, script=STATE_JS + script + CONTROL_JS))
    app = shell.start()
    control.wait_page()
    wait_for(lambda: control.run("window.__QUENLITH_DESKTOP_LINKS__ === true"), 30, "the link script never ran")
    return app, at, control.run("pageState()")


def no_refusals(app):
    return [line for line in app.stderr_lines if "refused" in line or "did not open" in line]


@pytest.mark.parametrize("how", ["click", "timer"])
def test_the_apps_page_sets_its_frames_documents(site, shell, desktop, control, how):
    setters = "".join(f"if (name === {name!r}) {{ {code}; }}\n" for name, code in SETS.items())
    script = APP_FRAMES_JS.replace("SETS[name];", setters)
    cells = [(f"set-{name}", f"<button onclick=\"setFrame('{name}')\">{name}</button>") for name in SETS]
    cells += [(f"frame-{name}", f"<iframe id='frame-{name}' src='/inner'></iframe>") for name in SETS]
    app, at, start = app_page(site, shell, control, cells, script)
    wait_for(lambda: control.run("[].every.call(document.querySelectorAll('iframe'), function (f) {"
                                 " return f.contentDocument && f.contentDocument.readyState === 'complete'; })"),
             30, "the app's frames did not load")
    for name in SETS:
        if how == "click":
            click(app.window, at[f"set-{name}"])
        else:
            control.run(f"setTimeout(function () {{ setFrame({name!r}); }}, 0), true")
        report = site.wait_report(lambda r: r.get("kind") == "framed" and r["name"] == name, what=f"{name} by {how}")
        assert report["document"] in ("about:srcdoc", "about:blank", "data:"), report.data
    input_handled(app.window, control)
    state = control.run("pageState()")
    assert state["token"] == start["token"] and state["href"] == start["href"]
    assert no_refusals(app) == [], app.stderr
    assert desktop.launches() == []


# A frame of another site inside the app (a payment provider's) returns to the
# service inside itself without a click: by script (a 3-D Secure return), by
# an auto-submitted form, and by a child frame on the service's address.
PROVIDER = """<!doctype html><script src="/e2e.js"></script><script>
var way = new URLSearchParams(location.search).get('return');
setTimeout(function () {
  if (way === 'script') location.href = 'https://quenlith.io/return?by=script';
  if (way === 'form') document.getElementById('form').submit();
  if (way === 'child') {
    var child = document.createElement('iframe');
    child.src = 'https://quenlith.io/return?by=child';
    document.body.appendChild(child);
  }
}, 200);
</script><form id=form method=post action="https://quenlith.io/return?by=form"><input name=paid value=yes></form>"""

WAYS_BACK = ["script", "form", "child"]


def test_a_frame_of_another_site_returns_to_the_service_inside_itself(site, shell, desktop, control):
    site.page("/pay", PROVIDER, host="evil.example")
    site.page("/return", html(script="e2eReport('returned', {top: window.top === window})"))
    cells = [(way, f"<iframe src='https://evil.example/pay?return={way}'></iframe>") for way in WAYS_BACK]
    app, _, start = app_page(site, shell, control, cells, "")
    for way in WAYS_BACK:
        report = site.wait_report(lambda r: r.get("kind") == "returned" and r["href"].endswith(f"by={way}"),
                                  what=f"the return by {way}")
        assert report["top"] is False, report.data
    assert [r.method for r in site.find("/return", host="quenlith.io") if "by=form" in r.path] == ["POST"]
    control.settled()
    state = control.run("pageState()")
    assert state["token"] == start["token"] and state["href"] == start["href"]
    assert no_refusals(app) == [], app.stderr
    assert desktop.launches() == []


# A frame of another site clears a frame of its own with the user's click: its
# own business, while the same click could not blank the window's page
# (test_hostile_pages.py).
CLEARING = """<!doctype html><style>html,body{margin:0;height:100%} button{width:100%;height:60%}</style>
<script src="/e2e.js"></script><button id=b>clear</button>
<iframe id=child src="https://evil.example/plain"></iframe><script>
var child = document.getElementById('child');
document.getElementById('b').onclick = function () {
  child.onload = function () { e2eReport('cleared', {document: child.contentWindow.location.href}); };
  child.src = 'about:blank';
};
</script>"""


def test_a_frame_of_another_site_clears_its_own_frame_with_a_click(site, shell, desktop, control):
    site.page("/clearing", CLEARING, host="evil.example")
    site.page("/plain", html(body="<p>ad</p>"), host="evil.example")
    app, at, start = app_page(site, shell, control,
                              [("frame", "<iframe src='https://evil.example/clearing' style='border:0'></iframe>")], "")
    site.wait_request("/plain", host="evil.example")
    click(app.window, at["frame"])
    assert site.wait_report(lambda r: r.get("kind") == "cleared")["document"] == "about:blank"
    input_handled(app.window, control)
    state = control.run("pageState()")
    assert state["token"] == start["token"] and state["href"] == start["href"]
    assert no_refusals(app) == [], app.stderr
