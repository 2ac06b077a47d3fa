"""The link-handling script is in every top-level document after its load finished."""

import pytest

from harness.pages import html, report_when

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
