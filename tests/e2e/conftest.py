"""Fixtures of the end-to-end tests; tests/e2e/README.md explains them.

Session-wide: one X display with a window manager, one private session bus,
the fixture web site. Per test: the site's pages and logs, the desktop
folders with the recording default handler, optionally a notification
server, and every run of the program.
"""

from __future__ import annotations

import os
import shutil
import tempfile
from pathlib import Path

import pytest

from harness.app import BASE_ENV, ShellLauncher
from harness.bus import NotificationServer, SessionBus
from harness.desktop import Desktop
from harness.pages import SERVICE_POLICY
from harness.site import SiteServers
from harness.x11 import Display

REPO = Path(__file__).resolve().parents[2]
ARTIFACTS = Path(os.environ.get("QUENLITH_E2E_ARTIFACTS", "/tmp/quenlith-e2e-artifacts"))


def pytest_configure(config):
    if not os.environ.get("QUENLITH_E2E_INSIDE"):
        pytest.exit("run the end-to-end tests through tests/e2e/run.sh (it sets up their namespace)", returncode=4)


@pytest.fixture(scope="session")
def workdir():
    base = os.environ.get("QUENLITH_E2E_WORK")
    path = Path(tempfile.mkdtemp(prefix="session.", dir=base))
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture(scope="session")
def binary():
    path = os.environ.get("QUENLITH_BINARY") or str(REPO / "build/e2e/src/quenlith")
    if not os.access(path, os.X_OK):
        pytest.skip(f"the program is not built ({path}); set QUENLITH_BINARY")
    return path


@pytest.fixture(scope="session")
def display(workdir):
    d = Display(workdir)
    yield d
    d.close()


@pytest.fixture(scope="session")
def session_bus(workdir):
    bus = SessionBus(workdir)
    yield bus
    bus.close()


@pytest.fixture(scope="session")
def site_servers():
    servers = SiteServers(os.environ["QUENLITH_E2E_CERT"], os.environ["QUENLITH_E2E_KEY"])
    yield servers
    servers.close()


@pytest.fixture
def site(site_servers):
    """The fixture web site, emptied for this test (only a default /app page)."""
    site_servers.site.reset()
    yield site_servers.site
    site_servers.site.reset()


@pytest.fixture(params=["no policy", "service policy"])
def service_policy(request, site):
    """Every page of the site served without, then with, the service's Content-Security-Policy."""
    if request.param == "service policy":
        site.document_headers = {"Content-Security-Policy": SERVICE_POLICY}
    return request.param


@pytest.fixture
def desktop(tmp_path):
    """Fresh XDG folders; the recorder is the default handler for http, https, mailto, tel."""
    return Desktop(tmp_path / "desktop")


@pytest.fixture
def notifications(session_bus, tmp_path):
    """A recording org.freedesktop.Notifications on the session bus (absent unless a test asks)."""
    server = NotificationServer(session_bus, tmp_path)
    yield server
    server.stop()


@pytest.fixture
def shell(request, binary, display, session_bus, site, desktop, tmp_path):
    """shell.start(*args, env=...) runs the program; every run is stopped after the test."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    env.update(BASE_ENV)
    env.update(display.env())
    env.update(session_bus.env())
    env.update(desktop.env())
    launcher = ShellLauncher(binary, tmp_path, display, env)
    request.node.quenlith_shell = launcher
    yield launcher
    launcher.stop_all()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    launcher = getattr(item, "quenlith_shell", None)
    if report.when != "call" or not report.failed or launcher is None:
        return
    # Keep what a person needs to see why: the screen and the program's stderr.
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    name = item.nodeid.replace("/", "_").replace("::", "-")
    try:
        shot = launcher.display.screenshot(ARTIFACTS / f"{name}.png")
        report.sections.append(("screenshot", str(shot)))
    except Exception as error:
        report.sections.append(("screenshot", f"failed: {error}"))
    for i, run in enumerate(launcher.runs, 1):
        report.sections.append((f"program run {i} (pid {run.pid}, exit {run.returncode}) stderr",
                                run.stderr[-4000:] or "(empty)"))
