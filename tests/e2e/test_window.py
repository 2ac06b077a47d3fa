"""The main window as the window manager and a user see it."""

import pytest

from harness.control import CONTROL_JS, PageControl
from harness.drag import DragSource
from harness.pages import html
from harness.wait import wait_for
from harness.x11 import SCREEN

GREEN = "html, body { margin: 0; height: 100%; background: #00ff00; }"


def loaded_page(**kw):
    return html(script="e2eReport('loaded', {title: document.title})", **kw)


def test_identity_title_class_and_icon(site, shell):
    site.page("/app", loaded_page(title="A page title that is not the window's"))
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    w = app.window
    assert w.title() == "Quenlith"
    assert w.wm_class()[0] == "io.quenlith.desktop"
    icons = w.icons()
    assert (32, 32) in [(width, height) for width, height, _ in icons], icons
    for width, height, pixels in icons:
        # _NET_WM_ICON holds ARGB: F9 73 16 FF (RGBA) is 0xFFF97316.
        assert len(pixels) == width * height and set(pixels) == {0xFFF97316}, (width, height, set(pixels))


def test_wm_class_matches_the_desktop_entry(shell):
    # Docks and task bars tie the window to the installed desktop entry by StartupWMClass.
    app = shell.start()
    assert app.window.wm_class() == ["io.quenlith.desktop", "io.quenlith.desktop"]


def test_title_ignores_the_page_title_and_its_changes(site, shell):
    # The page changes its title, then round-trips through the program: the
    # program has seen the change, and set the window's title by then if it
    # (wrongly) followed it.
    site.page("/app", html(title="First title", script="""
        e2eReport('loaded', {});
        setTimeout(function () {
          document.title = 'Changed title';
          e2eSettled().then(function () { e2eReport('changed', {}); });
        }, 300);"""))
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "changed")
    assert app.window.title() == "Quenlith"


def test_size_centre_and_limits(site, shell):
    app = shell.start()
    site.wait_request("/app")
    w = app.window
    g = w.geometry()
    assert (g.width, g.height) == (1280, 800)
    # Centred on the screen, up to the window manager's frame (the toolkit
    # centres the frame or the content; both are fine). Openbox is set up to
    # put unpositioned windows at the top left, so this is the program's doing.
    left, right, top, bottom = w.frame_extents()
    cx, cy = g.centre
    assert abs(cx - SCREEN[0] / 2) <= max(left, right) + 1 and abs(cy - SCREEN[1] / 2) <= top + bottom + 1, g

    assert w.normal_hints().get("program specified minimum size") == (900, 600)
    w.request_size(500, 400)
    shrunk = wait_geometry(w, lambda g: (g.width, g.height) != (1280, 800))
    assert (shrunk.width, shrunk.height) == (900, 600)
    # No upper limit below the screen.
    w.request_size(1600, 1000)
    grown = wait_geometry(w, lambda g: g.width > 900)
    assert (grown.width, grown.height) == (1600, 1000)


def test_whole_content_area_is_the_page(site, shell):
    # No menu bar or other chrome inside the window: every edge of the
    # content shows the page's own background.
    site.page("/app", loaded_page(style=GREEN))
    app = shell.start()
    site.wait_report(lambda r: r.get("kind") == "loaded")
    request = site.wait_request("/app", host="quenlith.io")
    assert request.scheme == "https" and request.port == 443 and request.path == "/app"

    def green_edges():
        width, height, rgb = app.window.pixels()
        at = lambda x, y: rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]
        samples = [(x, y) for x in (0, width // 2, width - 1) for y in (0, 1, 30, height // 2, height - 1)]
        return all(at(x, y) == b"\x00\xff\x00" for x, y in samples), [(x, y, at(x, y).hex()) for x, y in samples]

    wait_for(lambda: green_edges()[0], 10, lambda: f"content is not the page everywhere: {green_edges()[1]}",
             interval=0.3)


def test_new_window_requests_open_nothing(site, shell):
    # One window.open while the first load still runs (before the link script),
    # internal ones after it: none opens a window or loads anything, the page stays.
    site.page("/app", html(script="""
        var early = window.open('/popup-early');
        var timer = setInterval(function () {
          if (window.__QUENLITH_DESKTOP_LINKS__ !== true) return;
          clearInterval(timer);
          var late = window.open('/popup-late');
          var named = window.open('https://www.quenlith.io/popup-named', 'other', 'width=300');
          setTimeout(function () {
            e2eReport('opened', {early: String(early), late: String(late), named: String(named)});
          }, 500);
        }, 50);"""))
    app = shell.start()
    report = site.wait_report(lambda r: r.get("kind") == "opened", timeout=30)
    assert (report["early"], report["late"], report["named"]) == ("null", "null", "null")
    assert report["href"] == "https://quenlith.io/app"
    assert not [r for r in site.requests if r.route.startswith("/popup")], site.summary()
    assert len(app.windows()) == 1


def wait_geometry(window, predicate, timeout=10):
    return wait_for(lambda: (lambda g: g if predicate(g) else None)(window.geometry()), timeout,
                    lambda: f"window geometry stayed {window.geometry()}")


# A page that would take any drop: it asks for drags and reports what is dropped.
DROP_PAGE_JS = """
window.pageToken = Math.random().toString(36).slice(2);
['dragenter', 'dragover'].forEach(function (type) {
  document.addEventListener(type, function (event) {
    event.preventDefault();
    if (!window.dragSeen) { window.dragSeen = true; e2eReport('drag', {type: type}); }
  });
});
document.addEventListener('drop', function (event) {
  event.preventDefault();
  var d = event.dataTransfer;
  e2eReport('drop', {types: Array.from(d.types), uris: d.getData('text/uri-list'), files: d.files.length});
});
e2eReport('loaded', {token: window.pageToken});
"""


def test_dropped_files_and_links_never_reach_the_page(site, shell, desktop, display, tmp_path):
    control = PageControl(site)
    site.page("/app", html(script=DROP_PAGE_JS + CONTROL_JS, style=GREEN))
    app = shell.start()
    token = site.wait_report(lambda r: r.get("kind") == "loaded")["token"]
    source = DragSource(display, tmp_path, ["file:///etc/hostname", "https://evil.example/dropped"])
    try:
        x, y = app.window.geometry().centre
        source.drag_to(int(x), int(y))
        # The drop happened: the window asked the source for its data (and did nothing with it).
        wait_for(source.data_requests, 10, "the window never took the drop")
        wait_for(source.ended, 10, "the drop was never answered")
        # The page has run whatever the drop made it do.
        control.settled()
    finally:
        source.stop()
    kinds = [r.get("kind") for r in site.reports]
    assert "drag" not in kinds and "drop" not in kinds, [r.data for r in site.reports]
    # Neither address was loaded or handed off, and the page is the one that loaded first.
    assert not site.find("/dropped"), site.summary()
    assert desktop.launches() == []
    assert len(site.find("/app")) == 1, site.summary()
    assert app.running()
    assert kinds.count("loaded") == 1 and token
