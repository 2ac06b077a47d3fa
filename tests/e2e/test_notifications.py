"""Desktop notifications: the page's Notification API ends as a Notify call on the
session bus under the application's identity, and only pages the allow-list
admits can make one."""

import json
import os
import signal

from harness.bus import BusMonitor
from harness.control import CONTROL_JS, PageControl
from harness.pages import html
from harness.wait import wait_for

IDENTITY = "io.quenlith.desktop"
INVOKE = "window.__QUENLITH_IPC__.invoke"

# Settles a promise into a plain record the page can report: the answer, or
# the rejection's text (the bridge rejects with strings).
SETTLE = """
window.settle = function (promise) {
  return Promise.resolve(promise).then(function (v) { return {value: v === undefined ? 'undefined' : v}; },
                                       function (e) { return {error: String(e && e.message || e)}; });
};
"""


def control_page(site, script=""):
    control = PageControl(site)
    site.page("/app", html(script=SETTLE + script + CONTROL_JS))
    return control


def by_body(notifications, body):
    return notifications.wait(lambda n: n["body"] == body)


def nothing_shown_for(notifications, predicate, sentinel):
    """The Notify calls that match predicate, once the later sentinel toast has come."""
    return [n for n in notifications.records_through(lambda n: n["summary"] == sentinel) if predicate(n)]


# (JS arguments of the constructor, expected summary, expected body, expected sound hints)
SILENT = {"suppress-sound": True}
CONTENT_CASES = [
    ('"Hi"', "Hi", "", SILENT),
    ('undefined, {body: "title undefined"}', "Quenlith", "title undefined", SILENT),
    ('null, {body: "title null"}', "Quenlith", "title null", SILENT),
    ('"", {body: "title empty"}', "", "title empty", SILENT),
    # Markup characters arrive as text, not as markup or entities.
    ('"A & B", {body: "x < y"}', "A & B", "x < y", SILENT),
    ("'<b>\"q\"</b> ]]>', {body: \"it's <![CDATA[x]]> &amp;\"}", '<b>"q"</b> ]]>', "it's <![CDATA[x]]> &amp;",
     SILENT),
    ('"Grüße 👋 日本", {body: "ünï\\ncödé ✓"}', "Grüße 👋 日本", "ünï\ncödé ✓", SILENT),
    ('"sound IM", {body: "s1", sound: "IM"}', "sound IM", "s1", {"sound-name": "message-new-instant"}),
    ('"sound Mail", {body: "s2", sound: "Mail"}', "sound Mail", "s2", {"sound-name": "message-new-email"}),
    ('"sound Call10", {body: "s3", sound: "Call10"}', "sound Call10", "s3", {"sound-name": "phone-incoming-call"}),
    ('"sound Default", {body: "s4", sound: "Default"}', "sound Default", "s4", {}),
    ('"sound default", {body: "s5", sound: "default"}', "sound default", "s5", SILENT),
    ('"sound Alarm11", {body: "s6", sound: "Alarm11"}', "sound Alarm11", "s6", SILENT),
    ('"sound null", {body: "s7", sound: null}', "sound null", "s7", SILENT),
    # Keys that have no desktop counterpart are accepted and change nothing.
    ('"extras", {body: "s8", icon: "https://evil.example/i.png", silent: true, tag: "t", id: 7}',
     "extras", "s8", SILENT),
]


def test_notifications_show_title_body_and_sound_under_the_app_identity(site, shell, notifications,
                                                                        service_policy):
    control = control_page(site)
    shell.start()
    control.wait_page()
    for args, summary, body, sound in CONTENT_CASES:
        control.run(f"new Notification({args}), true")
        shown = notifications.wait(lambda n: n["summary"] == summary and n["body"] == body)
        assert shown["app_name"] == "Quenlith", args
        assert shown["app_icon"] == IDENTITY, args
        assert shown["replaces_id"] == 0 and shown["actions"] == [], args
        assert shown["hints"] == {"desktop-entry": IDENTITY, **sound}, args
    assert len(notifications.records()) == len(CONTENT_CASES)

    # The page's own options object gets the title and is frozen.
    state = control.run("""(function () {
        var o = {body: 'frozen'};
        var n = new Notification('Frozen title', o);
        o.body = 'changed later';
        return {title: o.title, frozen: Object.isFrozen(o), body: o.body, keys: Object.keys(o).sort(),
                own: Object.getOwnPropertyNames(n), close: typeof n.close};
    })()""")
    # The object the page gets back carries nothing: no close, no events.
    assert state == {"title": "Frozen title", "frozen": True, "body": "frozen", "keys": ["body", "title"],
                     "own": [], "close": "undefined"}
    assert by_body(notifications, "frozen")["summary"] == "Frozen title"


def test_unusable_notifications_show_nothing_and_the_page_hears_why(site, shell, notifications,
                                                                    service_policy):
    control = control_page(site)
    shell.start()
    control.wait_page()
    # A text XML does not allow: the page is answered null all the same.
    for options in ({"title": "bad \u0001 title"}, {"title": "bad body", "body": "x \u0001 y"}):
        answer = control.run(f"settle({INVOKE}('plugin:notification|notify', {{options: {json.dumps(options)}}}))")
        assert answer == {"value": None}, options
    # Invalid arguments reject the call.
    rejected = {
        "missing options": ("{}", "invalid args `options` for command `notify`: "
                                  "command notify missing required key options"),
        "silent null": ("{options: {title: 'bad silent', silent: null}}",
                        "invalid args `options` for command `notify`: "),
        "title number": ("{options: {title: 5}}", "invalid args `options` for command `notify`: "),
    }
    for case, (args, text) in rejected.items():
        answer = control.run(f"settle({INVOKE}('plugin:notification|notify', {args}))")
        assert "error" in answer and answer["error"].startswith(text), (case, answer)
    assert "null" in control.run(f"settle({INVOKE}('plugin:notification|notify', "
                                 "{options: {silent: null}}))")["error"]
    assert control.run(f"settle({INVOKE}('plugin:notification|notify', {{options: {{title: 'sentinel'}}}}))") \
        == {"value": None}
    assert nothing_shown_for(notifications, lambda n: n["summary"] != "sentinel", "sentinel") == []


def test_permission_reads_denied_until_requested_and_notifications_show_either_way(site, shell, notifications,
                                                                                   service_policy):
    control = control_page(site, "e2eReport('first-read', {permission: Notification.permission});")
    shell.start()
    first = site.wait_report(lambda r: r.get("kind") == "first-read")
    control.wait_page()
    assert first["permission"] == "denied"

    api = "window.__QUENLITH__.notification"
    assert control.run(f"{api}.isPermissionGranted()") is False
    control.run("new Notification('while denied', {body: 'denied'}), true")
    assert by_body(notifications, "denied")["summary"] == "while denied"

    assigned = control.run("""(function () {
        try { Notification.permission = 'granted'; return {threw: false}; }
        catch (e) { return {threw: true, error: e instanceof Error, message: e.message,
                            permission: Notification.permission}; }
    })()""")
    assert assigned == {"threw": True, "error": True, "message": "Readonly property", "permission": "denied"}
    descriptor = control.run("(function () { var d = Object.getOwnPropertyDescriptor(Notification, 'permission');"
                             " return {enumerable: d.enumerable}; })()")
    assert descriptor == {"enumerable": True}

    assert control.run("Notification.requestPermission()") == "granted"
    assert control.run("Notification.permission") == "granted"
    assert control.run(f"{api}.isPermissionGranted()") is True
    assert control.run(f"{api}.requestPermission()") == "granted"
    control.run("new Notification('while granted', {body: 'granted'}), true")
    assert by_body(notifications, "granted")["summary"] == "while granted"

    # Every document starts over.
    since = control.now()
    # Answered before the document goes away.
    control.run("e2eAfterAnswer(function () { location.assign('/app?again'); })")
    again = site.wait_report(lambda r: r.get("kind") == "first-read" and r.time >= since)
    assert again["permission"] == "denied"
    control.wait_page(since=since)
    assert control.run("Notification.permission") == "denied"


# Functions of the page API that reach commands the desktop does not answer.
UNANSWERED = [
    ("active()", "Command get_active not found"),
    ("pending()", "Command get_pending not found"),
    ("cancel([1, 2])", "Command cancel not found"),
    ("cancelAll()", "Command cancel not found"),
    ("removeActive([{id: 1}])", "Command remove_active not found"),
    ("removeAllActive()", "Command remove_active not found"),
    ("registerActionTypes([{id: 'a', actions: []}])", "Command register_action_types not found"),
    ("createChannel({id: 'c', name: 'Channel'})", "Command create_channel not found"),
    ("removeChannel('c')", "Command delete_channel not found"),
    ("channels()", "Command plugin:notification|listChannels not allowed by ACL"),
    ("onAction(function () {})", "Command register_listener not found"),
    ("onNotificationReceived(function () {})", "Command register_listener not found"),
]


def test_page_api_sends_notifications_and_rejects_what_the_desktop_lacks(site, shell, notifications, service_policy):
    control = control_page(site)
    shell.start()
    control.wait_page()
    api = "window.__QUENLITH__.notification"
    assert control.run(f"settle({api}.sendNotification('as text'))") == {"value": "undefined"}
    assert control.run(f"settle({api}.sendNotification({{title: 'as object', body: 'object body', sound: 'IM'}}))") \
        == {"value": "undefined"}
    text = notifications.wait(lambda n: n["summary"] == "as text")
    assert (text["body"], text["hints"]) == ("", {"desktop-entry": IDENTITY, "suppress-sound": True})
    obj = notifications.wait(lambda n: n["summary"] == "as object")
    assert (obj["body"], obj["hints"]) == ("object body", {"desktop-entry": IDENTITY,
                                                           "sound-name": "message-new-instant"})

    for call, text in UNANSWERED:
        assert control.run(f"settle({api}.{call})") == {"error": text}, call
    # A granted command name the service does not implement, called directly.
    assert control.run(f"settle({INVOKE}('plugin:notification|show', {{}}))") == {"error": "Command show not found"}
    assert control.run(f"settle({INVOKE}('plugin:notification|is_permission_granted'))") == {"value": True}
    # None of the rejected calls showed anything.
    assert sorted(n["summary"] for n in notifications.records()) == ["as object", "as text"]


def test_without_a_notification_server_the_page_gets_null_and_the_program_carries_on(site, shell, session_bus,
                                                                                       tmp_path, service_policy):
    assert not session_bus.has_owner("org.freedesktop.Notifications")
    monitor = BusMonitor(session_bus, tmp_path, "org.freedesktop.Notifications")
    control = control_page(site)
    app = shell.start()
    control.wait_page()
    for i in range(3):
        assert control.run(f"settle({INVOKE}('plugin:notification|notify', {{options: {{title: 'nobody {i}'}}}}))") \
            == {"value": None}
    control.run("new Notification('nobody listens'), true")
    # All four deliveries were tried, and the bus told the program that nobody has the name.
    try:
        wait_for(lambda: len(monitor.failed_calls("Notify")) == 4, 15,
                 lambda: f"not four failed Notify calls: {monitor.failed_calls('Notify')}")
        assert set(monitor.failed_calls("Notify")) == {"org.freedesktop.DBus.Error.ServiceUnknown"}
    finally:
        monitor.stop()
    # Later page actions still work and the window stays.
    assert control.run(f"settle({INVOKE}('plugin:notification|is_permission_granted'))") == {"value": True}
    assert control.run("Notification.requestPermission()") == "granted"
    assert app.running() and app.window.exists()
    assert app.window.title() == "Quenlith"
    # Failed deliveries are silent.
    assert not [line for line in app.stderr_lines if "Notif" in line or "ServiceUnknown" in line], app.stderr


def test_a_stalled_notification_server_holds_neither_the_page_nor_the_window(site, shell, notifications):
    control = control_page(site)
    shell.start()
    control.wait_page()
    os.kill(notifications.proc.pid, signal.SIGSTOP)  # owns the name, answers nothing
    try:
        answers = control.run(f"""Promise.all([0, 1, 2, 3].map(function (i) {{
            return settle({INVOKE}('plugin:notification|notify', {{options: {{title: 'stalled ' + i}}}}));
        }}))""", timeout=60)
        assert answers == [{"value": None}] * 4
        # The main loop still answers the bridge's scheme.
        assert control.run("fetch('ipc://localhost/raw', {method: 'POST', body: 'x'})"
                           ".then(function (r) { return r.status; })") == 400
    finally:
        os.kill(notifications.proc.pid, signal.SIGCONT)
    # Calls the server had not read yet are still delivered once it runs again.
    for i in range(4):
        notifications.wait(lambda n: n["summary"] == f"stalled {i}", timeout=30)


# Frames of other origins inside the app: only https on the service's hosts
# at the default port may notify.
FRAMES = {
    "https://evil.example": "Command plugin:notification|notify not allowed by ACL",
    "https://quenlith.io.evil.example": "Command plugin:notification|notify not allowed by ACL",
    "https://quenlith.io:8443": "Command plugin:notification|notify not allowed by ACL",
    "https://a.b.quenlith.io": None,
}

FRAME_JS = SETTLE + """
var label = location.origin, thrown = [];
try { new Notification('shim from ' + label); } catch (e) { thrown.push('shim: ' + e); }
try { window.__QUENLITH__.notification.sendNotification('api from ' + label); } catch (e) { thrown.push('api: ' + e); }
settle(window.__QUENLITH_IPC__.invoke('plugin:notification|notify', {options: {title: 'direct from ' + label}}))
  .then(function (answer) { e2eReport('frame', {origin: label, answer: answer, thrown: thrown}); });
"""


def test_only_admitted_origins_can_notify(site, shell, notifications, service_policy):
    frames = "".join(f"<iframe src='{origin}/frame'></iframe>" for origin in FRAMES)
    site.page("/frame", html(script=FRAME_JS))
    control = PageControl(site)
    site.page("/app", html(body=frames, script=SETTLE + CONTROL_JS))
    shell.start()
    control.wait_page()
    for origin, refusal in FRAMES.items():
        report = site.wait_report(lambda r: r.get("kind") == "frame" and r.get("origin") == origin)
        assert report["answer"] == ({"value": None} if refusal is None else {"error": refusal}), origin
        assert report["thrown"] == [], origin
    for way in ("shim", "api", "direct"):
        notifications.wait(lambda n: n["summary"] == f"{way} from https://a.b.quenlith.io")
    control.run("new Notification('sentinel'), true")
    shown = nothing_shown_for(notifications, lambda n: "https://a.b.quenlith.io" not in n["summary"]
                              and n["summary"] != "sentinel", "sentinel")
    assert shown == []
