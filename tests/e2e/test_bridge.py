"""The command bridge as the hosted page meets it: which documents may call
which commands, what a call with a wrong invoke key or a forged request gets,
and a long burst of calls."""

import re
from pathlib import Path

import pytest

from harness.control import CONTROL_JS, PageControl
from harness.pages import SERVICE_POLICY, html

NOT_ALLOWED = "Command {} not allowed by ACL"
SHOW = "plugin:notification|show"
GRANTED = "plugin:notification|is_permission_granted"
OPEN_URL = "plugin:opener|open_url"


@pytest.fixture
def control(site):
    return PageControl(site)


# Each document that loads /probe makes three calls and reports how each
# settled; a call still open after 10 s is reported as pending.
PROBE = """
(function () {
  if (!window.__QUENLITH_IPC__) { e2eReport('probe', {bridge: false}); return; }
  function call(command, args) {
    var settled = window.__QUENLITH_IPC__.invoke(command, args).then(
      function (value) { return {resolved: value}; },
      function (error) { return {rejected: String(error)}; });
    var late = new Promise(function (done) { setTimeout(function () { done({pending: true}); }, 10000); });
    return Promise.race([settled, late]);
  }
  Promise.all([
    call('plugin:notification|show', {}),
    call('plugin:notification|is_permission_granted', {}),
    call('plugin:opener|open_url', {url: 'https://evil.example/from-probe'})
  ]).then(function (r) {
    e2eReport('probe', {bridge: true, show: r[0], granted: r[1], open_url: r[2]});
  });
})();
"""

ADMITTED = {"show": {"rejected": "Command show not found"}, "granted": {"resolved": True},
            "open_url": {"rejected": NOT_ALLOWED.format(OPEN_URL)}}
REFUSED = {"show": {"rejected": NOT_ALLOWED.format(SHOW)}, "granted": {"rejected": NOT_ALLOWED.format(GRANTED)},
           "open_url": {"rejected": NOT_ALLOWED.format(OPEN_URL)}}

# (document that calls, how the app page embeds it, expected outcome)
FRAMES = [
    ("https://quenlith.io/probe?same-origin", "", ADMITTED),
    ("https://frontend.quenlith.io/probe", "", ADMITTED),  # the front-end host: local content
    ("https://a.b.quenlith.io/probe", "", ADMITTED),
    ("https://evil.example/probe", "", REFUSED),
    ("https://quenlith.io.evil.example/probe", "", REFUSED),
    ("https://quenlith.io:8443/probe", "", REFUSED),
    ("https://quenlith.io/probe?sandboxed", "sandbox='allow-scripts'", REFUSED),  # opaque origin
]


# Names that are not keys of the allow-list: service commands need a grant
# from anywhere; names outside "plugin:" are application commands, which local
# content may call (there are none) and remote content may not.
NAMES = """
(function () {
  var names = ['plugin:notification', 'plugin:notification|show|extra', 'Plugin:notification|show', 'app_command'];
  Promise.all(names.map(function (name) {
    return window.__QUENLITH_IPC__.invoke(name, {}).then(function (v) { return {resolved: v}; },
                                                        function (e) { return {rejected: String(e)}; });
  })).then(function (r) { e2eReport('names', {results: r}); });
})();
"""
ODD_NAMES = ["plugin:notification", "plugin:notification|show|extra", "Plugin:notification|show", "app_command"]


def outcome(report):
    return {key: report.get(key) for key in ("show", "granted", "open_url")}


def test_who_may_call_which_command(site, shell, desktop, control, service_policy):
    frames = "".join(f"<iframe {attrs} src='{src}'></iframe>" for src, attrs, _ in FRAMES)
    site.page("/app", html(body=frames, script=PROBE + NAMES + CONTROL_JS))
    site.page("/probe", html(script=PROBE))
    site.page("/probe", html(script=PROBE + NAMES), host="frontend.quenlith.io")
    shell.start()

    def probe_of(href):
        return site.wait_report(lambda r: r.get("kind") == "probe" and r.get("href") == href, timeout=40,
                                what=f"probe report from {href}")

    top = probe_of("https://quenlith.io/app")
    assert top["bridge"] is True
    assert outcome(top) == ADMITTED
    results = {src: outcome(probe_of(src)) for src, _, _ in FRAMES}
    assert results == {src: expected for src, _, expected in FRAMES}

    def names_of(host):
        return site.wait_report(lambda r: r.get("kind") == "names" and r.host == host)["results"]
    assert names_of("quenlith.io") == [{"rejected": NOT_ALLOWED.format(n)} for n in ODD_NAMES]
    assert names_of("frontend.quenlith.io") == [
        {"rejected": NOT_ALLOWED.format("plugin:notification")},
        {"rejected": NOT_ALLOWED.format("plugin:notification|show|extra")},
        {"rejected": "Command Plugin:notification|show not found"},
        {"rejected": "Command app_command not found"}]

    # Plain http on the service never loads: the address is upgraded to
    # https first, and the service's page there calls as the service.
    control.wait_page()
    control.run("e2eAfterAnswer(function () { location.assign('http://quenlith.io/probe?upgraded'); })")
    assert outcome(probe_of("https://quenlith.io/probe?upgraded")) == ADMITTED
    assert [r.path for r in site.requests if r.scheme == "http"] == []

    # No opener call got through anywhere: each probe reported after its call
    # was answered, and an admitted call launches before it answers.
    assert desktop.launches() == []


FORGED = """
var ENDPOINT = 'ipc://localhost/';
function within(promise, ms) {
  var late = new Promise(function (done) { setTimeout(function () { done({pending: true}); }, ms); });
  return Promise.race([promise, late]);
}
function raw(command, init) {
  return within(fetch(ENDPOINT + encodeURIComponent(command), init).then(
    function (response) {
      return response.text().then(function (text) { return {status: response.status, type: response.type, text: text}; });
    },
    function (error) { return {failed: String(error)}; }), 5000);
}
function notifyInit(title, headers, mode) {
  return {method: 'POST', mode: mode || 'cors', headers: headers,
          body: JSON.stringify({options: {title: title, body: 'forged'}})};
}
function image(src) {
  return within(new Promise(function (done) {
    var img = new Image();
    img.onload = function () { done({loaded: true}); };
    img.onerror = function () { done({error: true}); };
    img.src = src;
  }), 5000);
}
var JSON_TYPE = {'Content-Type': 'application/json'};
Promise.all([
  raw('plugin:notification|notify', notifyInit('forged same length',
      Object.assign({'Quenlith-Invoke-Key': 'deadbeef'.repeat(4)}, JSON_TYPE))),
  raw('plugin:notification|notify', notifyInit('forged short', Object.assign({'Quenlith-Invoke-Key': 'dead'}, JSON_TYPE))),
  raw('plugin:notification|notify', notifyInit('forged no key', JSON_TYPE)),
  raw('plugin:notification|notify', notifyInit('forged text type', {'Content-Type': 'text/plain'})),
  raw('plugin:notification|notify', notifyInit('forged no-cors', {'Content-Type': 'text/plain'}, 'no-cors')),
  image('ipc://localhost/plugin:notification|notify'),
  image('ipc://localhost/plugin:notification|is_permission_granted')
]).then(function (r) {
  e2eReport('forged', {same_length: r[0], short: r[1], no_key: r[2], text_type: r[3], no_cors: r[4],
                       img_notify: r[5], img_granted: r[6]});
  // The bridge still answers the page's own calls afterwards.
  return Promise.all([
    __QUENLITH_IPC__.invoke('plugin:notification|notify', {options: {title: 'genuine', body: 'from the page'}}),
    __QUENLITH_IPC__.invoke('plugin:notification|is_permission_granted', {})
  ]);
}).then(function (r) { e2eReport('genuine', {notify: r[0], granted: r[1]}); },
        function (e) { e2eReport('genuine', {error: String(e)}); });
"""


def test_forged_calls_get_no_answer_and_run_nothing(site, shell, notifications):
    site.page("/app", html(script=FORGED))
    app = shell.start()
    forged = site.wait_report(lambda r: r.get("kind") == "forged", timeout=40)
    print(f"\nforged calls settled as: {forged.data}")

    # A wrong invoke key, of the right length or not: dropped unanswered.
    assert forged["same_length"] == {"pending": True}
    assert forged["short"] == {"pending": True}
    # Without a key, without the JSON type, as an opaque request or as an
    # image: never answered with the command's result.
    assert forged["no_key"].get("status") in (None, 400), forged["no_key"]
    assert forged["text_type"].get("status") == 400, forged["text_type"]
    assert forged["text_type"]["text"].startswith("not a command call"), forged["text_type"]
    assert forged["no_cors"].get("type") in (None, "opaque"), forged["no_cors"]
    assert forged["img_notify"] != {"loaded": True} and forged["img_granted"] != {"loaded": True}, forged.data

    genuine = site.wait_report(lambda r: r.get("kind") == "genuine", timeout=30)
    assert genuine.data.get("notify", "missing") is None and genuine["granted"] is True, genuine.data
    # The forged calls were dealt with before the page made its own: a toast
    # of theirs would have been queued before the genuine one.
    shown = notifications.records_through(lambda n: n["summary"] == "genuine")
    assert [n["summary"] for n in shown] == ["genuine"]

    key_lines = [line for line in app.stderr_lines if "invoke key" in line]
    print(f"stderr lines about the invoke key: {key_lines}")
    assert key_lines, app.stderr
    for line in key_lines:
        # Neither the page's key nor this run's (32 hex digits) is written.
        assert "deadbeef" not in line and not re.search(r"[0-9a-fA-F]{16}", line), line
    assert app.running()


BURST = """
window.burst = function (total, batch) {
  var started = performance.now(), answered = 0, other = [];
  function one() {
    return __QUENLITH_IPC__.invoke('plugin:notification|is_permission_granted', {}).then(
      function (v) { if (v === true) answered++; else other.push(String(v)); },
      function (e) { other.push('rejected: ' + e); });
  }
  function next(done) {
    if (done >= total) {
      return Promise.resolve({answered: answered, other: other.slice(0, 5), others: other.length,
                              ms: Math.round(performance.now() - started)});
    }
    var calls = [];
    for (var i = 0; i < Math.min(batch, total - done); i++) calls.push(one());
    return Promise.all(calls).then(function () { return next(done + calls.length); });
  }
  return next(0);
};
"""


def resident_kib(app):
    """VmRSS of the program and of every process it started (the web engine's), by command name."""
    sizes = {}
    for pid in app.proc.group_members():
        try:
            status = Path(f"/proc/{pid}/status").read_text()
        except FileNotFoundError:
            continue
        name = re.search(r"^Name:\s+(.*)$", status, re.M).group(1)
        rss = re.search(r"^VmRSS:\s+(\d+) kB", status, re.M)
        sizes[f"{name}[{pid}]"] = int(rss.group(1)) if rss else 0
    return sizes


def test_ten_thousand_calls_are_all_answered(site, shell, control, service_policy):
    site.page("/app", html(script=BURST + CONTROL_JS))
    app = shell.start()
    control.wait_page()
    assert control.run("burst(200, 50).then(function (r) { return r.answered; })") == 200  # warm up
    control.settled()  # the program has finished with the warm-up's requests
    before = resident_kib(app)

    result = control.run("burst(10000, 100)", timeout=140)
    control.settled()
    after = resident_kib(app)

    print(f"\n10,000 bridge calls in batches of 100 ({service_policy}): {result['ms']} ms "
          f"({10000 / max(result['ms'], 1) * 1000:.0f} calls/s)")
    for name in sorted(set(before) | set(after)):
        print(f"  VmRSS {name}: {before.get(name, 0) / 1024:.1f} MiB -> {after.get(name, 0) / 1024:.1f} MiB")
    growth = (sum(after.values()) - sum(before.values())) / 1024
    print(f"  total: {sum(before.values()) / 1024:.1f} MiB -> {sum(after.values()) / 1024:.1f} MiB "
          f"({growth:+.1f} MiB)")

    assert result["answered"] == 10000, result
    assert len(before) >= 2, before  # the program and at least one web engine process were measured
    assert growth < 200, (before, after)
    assert app.running()


DROPPED_AND_LARGE = """
var settled = 0, failed = 0;
for (var i = 0; i < 300; i++) {
  fetch('ipc://localhost/plugin%3Anotification%7Cis_permission_granted',
        {method: 'POST', headers: {'Content-Type': 'application/json', 'Quenlith-Invoke-Key': 'deadbeef'.repeat(4)},
         body: '{}'})
    .then(function () { settled++; }, function () { settled++; failed++; });
}
var big = 'x'.repeat(17 * 1024 * 1024);
__QUENLITH_IPC__.invoke('plugin:notification|notify', {options: {title: big}}).then(
  function (v) { return 'resolved: ' + v; }, function (e) { return String(e); }).then(function (large) {
  setTimeout(function () { e2eReport('dropped', {settled: settled, failed: failed, large: large}); }, 3000);
});
"""


def test_dropped_calls_are_held_up_to_a_limit_and_large_bodies_are_refused(site, shell, notifications):
    site.page("/app", html(script=DROPPED_AND_LARGE))
    shell.start()
    report = site.wait_report(lambda r: r.get("kind") == "dropped", timeout=60)
    # 256 wrong-key calls stay unanswered while the page lives; the oldest
    # ones beyond that are let go (they fail), so a page cannot pile them up.
    assert report["settled"] == 300 - 256 and report["failed"] == 300 - 256, report.data
    assert report["large"] == "command arguments exceed the 16 MiB limit", report["large"][:200]
    assert notifications.records() == []


HELD_BODIES = """
var failed = 0, mib = 'x'.repeat(1 << 20);
for (var i = 0; i < 40; i++) {
  fetch('ipc://localhost/plugin%3Anotification%7Cis_permission_granted',
        {method: 'POST', headers: {'Content-Type': 'application/json', 'Quenlith-Invoke-Key': 'deadbeef'.repeat(4)},
         body: mib})
    .then(function () {}, function () { failed++; });
}
(function wait() {
  if (failed < 24) return setTimeout(wait, 50);
  setTimeout(function () { e2eReport('held bodies', {failed: failed}); }, 1000);
})();
"""


def test_held_calls_keep_at_most_16_mib_of_bodies(site, shell):
    site.page("/app", html(script=HELD_BODIES))
    app = shell.start()
    # The engine keeps each held call's body: 40 calls of 1 MiB keep the
    # newest 16 unanswered and let the 24 oldest go.
    report = site.wait_report(lambda r: r.get("kind") == "held bodies", timeout=60)
    assert report["failed"] == 24, report.data
    assert app.running()


# The service's own page under its policy, which keeps every fetch from the
# bridge's scheme: the page's calls go as messages. A frame of another origin
# forges calls that claim the service's page, with a guessed key and without.
POLICED = """
window.violations = [];
document.addEventListener('securitypolicyviolation', function (e) { violations.push(String(e.blockedURI)); });
window.settle = function (promise) {
  return Promise.resolve(promise).then(function (v) { return {value: v === undefined ? 'undefined' : v}; },
                                       function (e) { return {error: String(e && e.message || e)}; });
};
window.call = function (command, args) { return settle(__QUENLITH_IPC__.invoke(command, args)); };
window.bridgeBlocked = function () { return violations.filter(function (v) { return v.indexOf('ipc') === 0; }).length; };
"""

FORGER = """
var claimed = 'https://quenlith.io/app';
function forged(key) {
  return ['quenlith-call', key, 1, encodeURIComponent('plugin:notification|notify'),
          JSON.stringify({options: {title: 'forged', body: claimed}, url: claimed, origin: claimed})].join('\\n');
}
var seen = {post: typeof window.__QUENLITH_POST__, take: typeof window.__QUENLITH_TAKE_KEY__,
            webview: typeof (window.chrome && window.chrome.webview)};
['deadbeef'.repeat(4), ''].forEach(function (key) {
  [parent, top, window].forEach(function (target) { target.postMessage(forged(key), '*'); });
  if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(forged(key));
});
__QUENLITH_IPC__.invoke('plugin:notification|notify', {options: {title: 'forged invoke'}}).then(
  function (v) { return {resolved: v}; }, function (e) { return {rejected: String(e)}; })
  .then(function (answer) { seen.invoke = answer; e2eReport('forger', seen); });
"""


def test_under_the_service_policy_calls_go_as_messages_that_foreign_frames_cannot_forge(site, shell, control,
                                                                                        notifications):
    site.document_headers = {"Content-Security-Policy": SERVICE_POLICY}
    site.page("/forger", html(script=FORGER), host="evil.example")
    site.page("/app", html(body="<iframe src='https://evil.example/forger'></iframe>", script=POLICED + CONTROL_JS))
    app = shell.start()
    control.wait_page()

    forger = site.wait_report(lambda r: r.get("kind") == "forger", timeout=30)
    assert {key: forger.get(key) for key in ("post", "take", "webview", "invoke")} == {
        "post": "undefined", "take": "undefined", "webview": "undefined",
        "invoke": {"rejected": NOT_ALLOWED.format("plugin:notification|notify")}}

    # The page's own calls are answered as they are without the policy.
    assert control.run(f"Promise.all([call('{GRANTED}', {{}}), call('{SHOW}', {{}}), call('{OPEN_URL}', "
                       "{url: 'https://evil.example/'})])") == [
        {"value": True}, {"error": "Command show not found"}, {"error": NOT_ALLOWED.format(OPEN_URL)}]
    assert control.run("bridgeBlocked()") >= 1
    # Once blocked, calls go straight as messages: no further blocked fetch.
    blocked = control.run("bridgeBlocked()")
    assert control.run("Promise.all([1, 2, 3].map(function () { return call('%s', {}); }))" % GRANTED) == \
        [{"value": True}] * 3
    assert control.run("bridgeBlocked()") == blocked
    # Nothing of the message channel is left where the page's scripts could reach it.
    assert control.run("[typeof window.__QUENLITH_POST__, typeof window.__QUENLITH_TAKE_KEY__]") == \
        ["undefined", "undefined"]
    assert control.run("call('plugin:notification|notify', {options: {title: 'x'.repeat(17 * 1024 * 1024)}})") == \
        {"error": "command arguments exceed the 16 MiB limit"}

    assert control.run("call('plugin:notification|notify', {options: {title: 'sentinel', body: 'by message'}})") == \
        {"value": None}
    shown = notifications.records_through(lambda n: n["summary"] == "sentinel")
    assert [(n["summary"], n["body"]) for n in shown] == [("sentinel", "by message")]
    # Nothing the frame forged reached the shell, not even as a wrong key.
    assert not [line for line in app.stderr_lines if "invoke key" in line], app.stderr
    assert app.running()
