"""The web profile lives in the identifier's folder and outlasts a run."""

import secrets

from harness.pages import html

STORE_AND_REPORT = """
var before = localStorage.getItem('e2e-token');
localStorage.setItem('e2e-token', '%s');
e2eReport('storage', {before: before});
"""


def test_local_storage_survives_a_restart(site, shell, desktop):
    first_token, second_token = secrets.token_hex(8), secrets.token_hex(8)
    site.page("/app", html(script=STORE_AND_REPORT % first_token))
    app = shell.start()
    assert site.wait_report(lambda r: r.get("kind") == "storage")["before"] is None
    assert app.close_and_wait() == 0

    profile = desktop.profile_dir()
    assert profile.is_dir() and any(profile.iterdir()), profile
    # Not in the web engine's default place.
    assert not (desktop.data / "webkitgtk").exists()

    site.reset()
    site.page("/app", html(script=STORE_AND_REPORT % second_token))
    app = shell.start()
    assert site.wait_report(lambda r: r.get("kind") == "storage")["before"] == first_token
    assert app.close_and_wait() == 0
