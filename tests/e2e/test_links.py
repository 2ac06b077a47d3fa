"""Clicks on links in the hosted page: what leaves the window for the default
browser, what loads in place, and what does nothing at all."""

import pytest

from harness.clicks import GRID_STYLE, SHADOW_JS, STATE_JS, click, grid, input_handled
from harness.control import CONTROL_JS, PageControl
from harness.pages import html, report_when
from harness.wait import wait_for

REFUSAL = "quenlith: failed to open {} in system browser: "


@pytest.fixture
def control(site):
    return PageControl(site)


# Counts what the shell's link script does to the page each time it is
# evaluated: reads of its guard flag (one per evaluation), click listeners it
# adds on document in the capture phase, and replacements of window.open.
# Set up before the first load finishes, so before the first evaluation.
INSTALL_COUNTS = """
window.linkCounts = {guardReads: 0, captureClickListeners: 0, openReplaced: 0};
(function () {
  var flag, open = window.open, add = document.addEventListener;
  Object.defineProperty(window, '__QUENLITH_DESKTOP_LINKS__', {configurable: true,
    get: function () { linkCounts.guardReads++; return flag; }, set: function (v) { flag = v; }});
  Object.defineProperty(window, 'open', {configurable: true,
    get: function () { return open; }, set: function (v) { linkCounts.openReplaced++; open = v; }});
  document.addEventListener = function (type, listener, options) {
    if (type === 'click' && (options === true || (options && options.capture))) linkCounts.captureClickListeners++;
    return add.call(this, type, listener, options);
  };
})();
"""

CANCELS = """
addEventListener('click', function (e) {
  if (e.target instanceof Element && e.target.closest('.page-cancels')) e.preventDefault();
}, true);
"""

# (cell, link html, key held or "middle" for the middle button, what it must
# lead to: a launch of the default handler with these arguments, or a refusal
# line on stderr for this URL, or nothing, with no request for this path)
STAYING = [
    ("external", "<a href='https://evil.example/plain?q=1#top'>out</a>", None,
     {"launch": "https://evil.example/plain?q=1#top"}),
    ("external-blank", "<a target='_blank' href='https://evil.example/blank'>out, new window</a>", None,
     {"launch": "https://evil.example/blank"}),
    ("span-in-external", "<a href='https://other.example/span'><span>a span in a link</span></a>", None,
     {"launch": "https://other.example/span"}),
    ("external-http", "<a href='http://evil.example/plain'>plain http</a>", None,
     {"launch": "http://evil.example/plain"}),
    ("lookalike", "<a href='https://quenlith.io.evil.example/x'>lookalike</a>", None,
     {"launch": "https://quenlith.io.evil.example/x"}),
    ("unresolvable", "<a href='https://nowhere.invalid/x'>no such host</a>", None,
     {"launch": "https://nowhere.invalid/x"}),
    ("ip-host", "<a href='https://127.0.0.1/ip'>an address as host</a>", None, {"launch": "https://127.0.0.1/ip"}),
    ("trailing-dot", "<a href='https://quenlith.io./dot'>the service with a trailing dot</a>", None,
     {"launch": "https://quenlith.io./dot"}),
    # The page's own listener on a host-less link sees the click already cancelled.
    ("mailto", "<a href='mailto:someone@example.org?subject=Hi' "
               "onclick='window.mailSawPrevented = event.defaultPrevented'>mail</a>", None,
     {"launch": "mailto:someone@example.org?subject=Hi"}),
    ("tel", "<a href='tel:+15551234567'>call</a>", None, {"launch": "tel:+15551234567"}),
    ("shadow-external", "<div class='shadow-link' data-href='https://evil.example/shadow'></div>", None,
     {"launch": "https://evil.example/shadow"}),
    ("ctrl-internal", "<a href='https://quenlith.io/ctrl-target'>ctrl</a>", "ctrl", {"nothing": "/ctrl-target"}),
    ("shift-internal", "<a href='/shift-target'>shift</a>", "shift", {"nothing": "/shift-target"}),
    # A middle click raises no click event, so no script sees it; the web
    # engine navigates the window to the link, and the navigation policy
    # hands that off like any other.
    ("middle-external", "<a href='https://evil.example/middle'>middle</a>", "middle",
     {"launch": "https://evil.example/middle"}),
    # A page listener that cancels the click first (on window, capturing) wins.
    ("cancelled-by-page", "<a class='page-cancels' href='https://evil.example/cancelled'>cancelled</a>", None,
     {"nothing": None}),
    # The web engine itself refuses to navigate a web page to a file: address,
    # so this one never reaches the shell (no hand-off, no refusal line).
    ("file", "<a href='file:///etc/hostname'>file</a>", None, {"nothing": None}),
    ("custom", "<a href='quenlith-e2e://open/thing'>custom</a>", None, {"refused": "quenlith-e2e://open/thing"}),
]


def test_clicks_that_leave_the_page_where_it_is(site, shell, desktop, control):
    body, at = grid([(name, link) for name, link, _, _ in STAYING])
    site.page("/app", html(body=body, style=GRID_STYLE, script=INSTALL_COUNTS + STATE_JS + SHADOW_JS + CANCELS
                           + CONTROL_JS))
    app = shell.start()
    control.wait_page()
    wait_for(lambda: control.run("window.__QUENLITH_DESKTOP_LINKS__ === true"), 30, "the link script never ran")
    start = control.run("pageState()")
    assert start["href"] == "https://quenlith.io/app"

    expected_launches, clicks = [], 0
    for name, _, how, outcome in STAYING:
        if how == "middle":
            click(app.window, at[name], button=2)
        else:
            click(app.window, at[name], how)
            clicks += 1
        if "launch" in outcome:
            expected_launches.append([outcome["launch"]])
            wait_for(lambda: len(desktop.launches()) >= len(expected_launches), 15,
                     lambda: f"{name}: no launch of {outcome['launch']}; launches: {desktop.launches()}")
        elif "refused" in outcome:
            line = REFUSAL.format(outcome["refused"])
            wait_for(lambda: any(l.startswith(line) for l in app.stderr_lines), 15,
                     lambda: f"{name}: no line {line!r} on stderr:\n{app.stderr}")
        else:
            input_handled(app.window, control)  # a navigation or launch would have started by now
        state = control.run("pageState()")
        assert state == dict(start, clicks=clicks), f"{name}: the page changed: {state}, was {start}"
        assert desktop.launches() == expected_launches, name

    input_handled(app.window, control)
    # Each hand-off happened once; nothing was fetched from the refused sites,
    # and the inert links did not load either.
    assert desktop.launches() == expected_launches
    assert [r for r in site.requests if r.host != "quenlith.io"] == []
    for name, _, _, outcome in STAYING:
        if outcome.get("nothing"):
            assert site.find(outcome["nothing"]) == [], name
    assert not any("file:" in line for line in app.stderr_lines), app.stderr
    assert len(app.windows()) == 1
    assert control.run("window.mailSawPrevented") is True
    # The link script was evaluated again after the refused loads finished,
    # and still installed its listener and window.open only once.
    counts = control.run("linkCounts")
    assert counts["guardReads"] >= 2 and counts["captureClickListeners"] == 1 and counts["openReplaced"] == 1, counts


def loaded(href):
    return lambda r: r.get("kind") == "loaded" and r.get("href") == href


def test_clicks_that_load_in_place(site, shell, desktop):
    # One start, four hops, each by a different kind of internal link.
    # Each page reports once the link script is in it: before that, a _blank
    # link meets only the opener's click script and does nothing.
    report = report_when("loaded", "window.__QUENLITH_DESKTOP_LINKS__ === true")
    body, at_app = grid([("internal-blank", "<a target='_blank' href='https://quenlith.io/second?via=blank'>"
                                            "<span>internal, new window</span></a>")])
    site.page("/app", html(body=body, style=GRID_STYLE, script=report))
    body, at_second = grid([("shadow-internal",
                             "<div class='shadow-link' data-href='https://app.quenlith.io/third'></div>")])
    site.page("/second", html(body=body, style=GRID_STYLE, script=SHADOW_JS + report))
    body, at_third = grid([("relative", "<a href='fourth#end'>relative</a>")])
    site.page("/third", html(body=body, style=GRID_STYLE, script=report), host="app.quenlith.io")
    # Target keywords are case-insensitive: _BLANK is _blank.
    body, at_fourth = grid([("upper-blank", "<a target='_BLANK' href='/fifth'>_BLANK</a>")])
    site.page("/fourth", html(body=body, style=GRID_STYLE, script=report), host="app.quenlith.io")
    site.page("/fifth", html(script=report), host="app.quenlith.io")
    app = shell.start()

    hops = [("https://quenlith.io/app", at_app["internal-blank"]),
            ("https://quenlith.io/second?via=blank", at_second["shadow-internal"]),
            ("https://app.quenlith.io/third", at_third["relative"]),
            ("https://app.quenlith.io/fourth#end", at_fourth["upper-blank"]),
            ("https://app.quenlith.io/fifth", None)]
    for href, target in hops:
        assert site.wait_report(loaded(href), what=f"load of {href}")["ready"] is True
        assert len(app.windows()) == 1
        if target:
            click(app.window, target)
    assert desktop.launches() == []
