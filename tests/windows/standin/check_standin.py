#!/usr/bin/python3
"""quenlith.exe against the stand-in WebView2 runtime, under Wine.

The stand-in records what the program asks of the web view, raises the
events of a scenario and holds the program to WebView2's contract (threads,
no modal loops inside events, closed web views); Wine's winebrowser hands
web and mail addresses to a recorder standing in as the desktop's programs.
Each scenario is one run of the program, checked from the stand-in's log,
the recorder, standard error and the exit code.
  check_standin.py <windows build folder> [group...]
Groups (all when none is named): start_up window navigation bridge messages
failures frames life sign_out one_run proxy plain_http older_runtime.
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

WIN = pathlib.Path(sys.argv[1]).resolve()
APP = WIN / "tests/windows/standin/app/quenlith.exe"
WINE_SH = pathlib.Path(__file__).resolve().parent.parent / "wine.sh"
START = "https://quenlith.io/app"
# What Windows allows WM_ENDSESSION before it names the program as keeping it from signing out.
WINDOWS_SESSION_END_LIMIT_MS = 5000
CALL = "plugin%3Anotification%7Cis_permission_granted"
FAILURES = []
# What the stand-in writes when the program breaks WebView2's contract.
BROKEN = ("wrong-thread ", "reentered", "call on a closed", "unimplemented ", "unknown step ", "deferral ")


def check(condition, what, log=""):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        FAILURES.append(what)
        if log:
            print("     log:\n       " + log.replace("\n", "\n       "))


def wine(*args, **kw):
    return subprocess.run(["bash", str(WINE_SH), str(WIN), "run", *args], capture_output=True, text=True, **kw)


def run_program(env, work):
    """The program's exit code (None when it did not end within 120 s) and its standard error, kept in a file
    so what it said before a stall is there too."""
    errors = work / "stderr.txt"
    with open(errors, "w") as err:
        try:
            code = subprocess.run(["bash", str(WINE_SH), str(WIN), "run", str(APP)], env=env, stdout=subprocess.DEVNULL,
                                  stderr=err, timeout=120).returncode
        except subprocess.TimeoutExpired:
            code = None
    return code, errors.read_text(errors="replace")


def target_version():
    """The runtime version the SDK's options header names."""
    for header in (WIN / "_sdks/packages/microsoft.web.webview2").glob("*/build/native/include/WebView2EnvironmentOptions.h"):
        found = re.search(r'#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L"([0-9.]+)"', header.read_text())
        if found:
            return found.group(1)
    return None


class Run:
    """One run of the program through a scenario."""

    def __init__(self, name, scenario, work, wait_launches=0, extra_env=None):
        log = work / "standin.log"
        launches = work / "launches.txt"
        steps = work / "scenario.txt"
        steps.write_text("\n".join(scenario + ["close"]) + "\n")
        env = dict(os.environ, QUENLITH_STANDIN_LOG=str(log), QUENLITH_STANDIN_SCENARIO=str(steps), **(extra_env or {}))
        print(f"-- {name}")
        for attempt in (1, 2):
            for f in (log, launches):
                f.unlink(missing_ok=True)
            self.code, self.stderr = run_program(env, work)
            # Seen once in many hundred starts under Wine: a start that stalls
            # before the program asks for its web view, with nothing said.
            # Such a run checks nothing of the web view: it is said and run again.
            if self.code is None and not log.exists() and attempt == 1:
                print(f"note {name}: the program did not reach the web view within 120 s and said "
                      f"{self.stderr.strip()!r}; run again")
                continue
            break
        # winebrowser runs the recorder a moment after ShellExecuteExW returned,
        # seconds later on a loaded machine.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if len(launches.read_text().split()) >= wait_launches if launches.exists() else wait_launches == 0:
                break
            time.sleep(0.2)
        self.lines = log.read_text().splitlines() if log.exists() else []
        self.launched = launches.read_text().split() if launches.exists() else []
        self.text = "\n".join(self.lines)
        broken = [l for l in self.lines if l.startswith(BROKEN)]
        check(not broken, f"{name}: the program keeps to WebView2's contract", "\n".join(broken))
        check(self.code == 0, f"{name}: ends with 0 when the window is closed (got {self.code})", self.stderr)

    def has(self, line):
        return line in self.lines

    def after(self, marker):
        """The lines after the first one that starts with `marker`."""
        for i, line in enumerate(self.lines):
            if line.startswith(marker):
                return self.lines[i + 1:]
        return []

    def starting(self, prefix):
        return [l for l in self.lines if l.startswith(prefix)]


def start_up(work):
    run = Run("start-up", [], work)
    lines, text = run.lines, run.text
    check(any(l.startswith("environment folder=(installed) profile=") and l.endswith("\\io.quenlith.desktop")
              for l in lines), "the environment: installed runtime, profile folder in local application data", text)
    check(run.has("browser-arguments --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"),
          "the browser arguments", text)
    want = target_version()
    check(want is not None and run.has(f"target-version {want}"),
          f"the options name the SDK's target runtime version {want}", text)
    check(run.has("scheme ipc secure=1 authority=1 origins=https://quenlith.io,https://*.quenlith.io"),
          "the bridge's scheme, open to the service's origins only", text)
    check(any(l.startswith("dpi-awareness 2") for l in lines),
          "the process is per-monitor DPI aware before its first window", text)
    for setting in ("script=1", "status-bar=0", "zoom-control=0", "web-message=1", "host-objects=0",
                    "default-dialogs=0"):
        check(run.has(f"setting {setting}"), f"setting {setting}", text)
    check(run.has("allow-external-drop 0"), "the web view takes no dropped files", text)
    check(run.has("filter ipc://* all-sources"), "command calls are asked for from every source", text)
    scripts = run.starting("document-script ")
    check(len(scripts) >= 3 and scripts[0].startswith("document-script key=1 origin-test=1 ")
          and all(s.startswith("document-script key=0 ") for s in scripts[1:]),
          "document-creation scripts: the key's (which tests the document's origin) first, then the bridge, "
          "the page API, the shim and the link-click script", text)
    check(len(scripts) >= 2 and "command bridge" in scripts[1], "the bridge's script runs right after the key's",
          text)
    navigate_at = lines.index(f"navigate-call {START}") if run.has(f"navigate-call {START}") else -1
    check(navigate_at > max(lines.index(s) for s in scripts) if scripts and navigate_at >= 0 else False,
          "the first page is asked for once every script is in place", text)
    check(run.has(f"navigation {START} allowed"), "the service's page loads", text)
    check(any(l.startswith("execute ") for l in lines[navigate_at:]), "the link script runs once the page has loaded",
          text)
    check(run.has("controller-closed"), "the web view is closed with its window", text)
    check(run.has("navigation about:blank allowed") and "controller-closed" in run.after("page left " + START),
          "closing leaves the page for a blank one first, so its unload handlers run", text)


def window(work):
    run = Run("the window", ["probe", "minimize", "restore", "resize 900 700", "dpi 144", "activate", "drop", "probe"],
              work)
    text = run.text
    check(run.has("window-icon 32x32 f97316ff solid") and run.has("class-icon=0"),
          "the window's icon is made from the default icon's pixels, none loaded from resources", text)
    minimised = run.after("visible 1")
    check("visible 0" in minimised and "visible 1" in minimised[minimised.index("visible 0"):]
          if "visible 0" in minimised else False, "the page is hidden while minimised and shown when restored", text)
    for after in ("restore", "resize", "dpi change"):
        check(run.has(f"bounds-check after {after} ok"), f"the web view fills the window after a {after}", text)
    check("focus" in run.after("activated"), "the page gets the focus when the window is activated again", text)
    check(run.has("drop refused by the web view") and not any(l.startswith("page received a drop") for l in run.lines)
          and not any("https://evil.example/dropped" in l for l in run.lines),
          "a file and a link dropped on the window never reach the page nor move it", text)
    check(run.has("window accepts-files=1"), "the window takes drops itself (and ignores them)", text)


def navigation(work):
    run = Run("leaving the service",
              ["navigate https://evil.example/x user", "navigate https://app.quenlith.io/y user",
               "new-window https://quenlith.io/popup", "navigate https://user:pw@quenlith.io/app user",
               "navigate https://quenlith.io/go user", "navigate file:///C:/windows/win.ini redirect",
               "frame-navigate https://evil.example/inner", "frame-navigate ms-msdt:/id user"],
              work, wait_launches=1)
    text = run.text
    check(run.has("navigation https://evil.example/x cancelled"), "a foreign page is cancelled", text)
    check(run.launched == ["https://evil.example/x"],
          f"and handed to the desktop's browser, nothing else (got {run.launched})", run.stderr)
    check(run.has("navigation https://app.quenlith.io/y allowed"), "a subdomain of the service stays", text)
    check(run.has("new-window https://quenlith.io/popup handled"), "a new-window request is handled, nothing made", text)
    check(run.has("navigation https://user:pw@quenlith.io/app cancelled"),
          "an address with user information is refused", text)
    check(run.has("navigation file:///C:/windows/win.ini cancelled")
          and "quenlith: refused a redirect to file:///C:/windows/win.ini" in run.stderr,
          "a redirect to a local file is refused", run.stderr)
    check(run.has("frame-navigation https://evil.example/inner allowed")
          and run.has("frame-navigation ms-msdt:/id cancelled"),
          "a frame loads web pages, never a program's scheme", text)
    check(not run.starting("external-uri "), "the runtime never offers an address to the system itself", text)

    run = Run("one user action, one hand-off",
              ["frame-navigate mailto:a@example.com user", "frame-navigate mailto:b@example.com user",
               "frame-navigate mailto:c@example.com"], work, wait_launches=1)
    check(run.has("frame-navigation mailto:a@example.com cancelled")
          and run.has("frame-navigation mailto:b@example.com cancelled"), "a frame's mail link never loads in the frame",
          run.text)
    check(run.launched == ["mailto:a@example.com"],
          f"the first address of a frame's activation goes to the desktop, the next ones not (got {run.launched})",
          run.stderr)
    check("quenlith: did not open mailto:b@example.com in system browser: no user action asked for it" in run.stderr,
          "the refused second hand-off is said", run.stderr)

    # The runtime flags the program's own navigations (its start page, a
    # reload) as the user's: they must not spend the user's next click.
    run = Run("the program's own navigations are no user action",
              ["crash", "frame-navigate mailto:a@example.com user"], work, wait_launches=1)
    check(run.lines.count(f"navigation {START} allowed") == 2, "a reload is a navigation the program is asked about",
          run.text)
    check(run.launched == ["mailto:a@example.com"],
          f"after the start page and a reload, the user's click still hands off (got {run.launched})", run.stderr)

    # A hand-off runs after the event: a launch that shows the desktop's own
    # UI (no program for tel: here) never runs inside NavigationStarting.
    # The second, in the same activation, is the service page's own (its Referer says so): one of its few.
    run = Run("hand-offs after the event", ["navigate tel:+15550100 user",
                                            f"navigate https://evil.example/z user referer={START}"],
              work, wait_launches=1)
    check(run.has("navigation tel:+15550100 cancelled") and run.has("navigation https://evil.example/z cancelled"),
          "addresses for the desktop are cancelled in the event", run.text)
    check("https://evil.example/z" in run.launched, f"and launched after it (got {run.launched})", run.stderr)

    run = Run("plain http on the service",
              ["navigate http://quenlith.io/plain user", "navigate http://quenlith.io/form user post"], work)
    check(run.has("navigation http://quenlith.io/plain cancelled") and run.has("navigate-call https://quenlith.io/plain")
          and run.has("navigation https://quenlith.io/plain allowed"), "plain http on the service loads as https",
          run.text)
    check(run.has("navigation http://quenlith.io/form cancelled") and not run.has("navigate-call https://quenlith.io/form")
          and "quenlith: refused http://quenlith.io/form: a form sent to the service over plain http is not sent again "
              "over https" in run.stderr,
          "a form sent over plain http is refused with one line, not sent again without its body", run.stderr)

    run = Run("blank pages at the top", ["navigate about:blank user", "navigate data:text/html,x user",
                                         "navigate about:blank", "announce about:blank", "navigate about:blank user"],
              work)
    # The window's own blank page when it closes comes after the program's navigate call.
    page = run.lines[:run.lines.index("navigate-call about:blank")] if run.has("navigate-call about:blank") else run.lines
    check([l for l in page if l.startswith("navigation about:blank")] ==
          ["navigation about:blank cancelled"] * 2 + ["navigation about:blank allowed"]
          and run.has("navigation data:text/html,x cancelled"),
          "an about:/data: page replaces the app only when its link script announced it (window.open('about:blank') "
          "after a click); with or without the user's activation, nobody else's loads", run.text)
    check(run.has('answer top {"quenlith-navigate":1}'),
          "the announcement is answered in the page that made it, which navigates then", run.text)

    # A foreign frame's moves of the top arrive as the top document's
    # navigations, flagged while the frame's activation lasts: one click, one
    # hand-off, and no share of the service's allowance.
    moves = ["https://other.example/one", "https://other.example/two", "mailto:three@example.org",
             "https://other.example/four"]
    run = Run("one click in a foreign frame, one hand-off",
              ["frame ads https://evil.example/ad"] + [f"top-from-frame ads {m} user" for m in moves], work,
              wait_launches=1)
    check(all(run.has(f"navigation {m} cancelled") for m in moves), "none of them replaces the app", run.text)
    check(run.launched == ["https://other.example/one"],
          f"the first goes to the desktop, the three after it in the same activation do not (got {run.launched})",
          run.stderr)
    check(run.stderr.count("did not open ") == 3, "each refused hand-off is said", run.stderr)


def bridge(work):
    run = Run("the command bridge",
              [f"bridge https://quenlith.io key {CALL} {{}}", f"bridge https://quenlith.io nokey {CALL} {{}}",
               f"bridge https://evil.example key {CALL} {{}}", f"preflight https://quenlith.io {CALL}",
               f"bridge - key {CALL} {{}}", "page-load"], work)
    text = run.text
    answers = [l for l in run.starting(f"bridge {CALL} ") if not l.endswith("blocked by the runtime")]
    check(run.has(f"bridge {CALL} from https://evil.example blocked by the runtime"),
          "the runtime lets no foreign origin fetch the bridge's scheme", text)
    check(len(answers) == 3, "every call is finished (the held one at the next page)", text)
    if len(answers) == 3:
        ok, no_origin, held = answers
        check(" status=200 " in ok and "Access-Control-Allow-Origin: https://quenlith.io" in ok
              and "Cache-Control: no-store" in ok, "a call with the key is answered for its origin", text)
        check(" status=400 " in no_origin, "a request without an Origin header is no command call", text)
        check(held.endswith("released without an answer"),
              "a call without the key gets no answer, and its body is never read", text)
    preflight = run.starting(f"preflight {CALL} ")
    check(len(preflight) == 1 and " status=204 " in preflight[0]
          and "Access-Control-Allow-Origin: https://quenlith.io" in preflight[0]
          and "Quenlith-Invoke-Key" in preflight[0], "the preflight allows the calling origin and the key's header",
          text)

    run = Run("calls open when the window closes", [f"calls-then-close 40 {CALL}"], work)
    finished = run.starting(f"bridge {CALL} ")
    check(len(finished) == 40, f"each of 40 calls is answered or released, on the window's thread "
          f"({len(finished)} finished)", run.text)


def messages(work):
    """Calls posted as web messages: the runtime's source names the caller,
    whatever the message claims; a wrong key is dropped."""
    claim = '{"url":"https://quenlith.io/app","origin":"https://quenlith.io"}'
    show = "plugin%3Anotification%7Cshow"
    run = Run("calls posted as messages",
              [f"message key {CALL} {{}}", f"message key {show} {{}}",
               "frame ads https://evil.example/ad", f"frame-message ads key {CALL} {claim}",
               f"frame-message ads guess {CALL} {claim}", f"frame-message ads nokey {CALL} {claim}",
               "frame sub https://a.b.quenlith.io/embed", f"frame-message sub key {CALL} {{}}",
               f"message guess {CALL} {{}}", "post hello", "post quenlith-call",
               f"message key {CALL} {{}}"], work)
    text = run.text
    top = run.starting("answer top ")
    check(top == ['answer top {"body":"true","quenlith-answer":1,"status":200}',
                  'answer top {"body":"Command show not found","quenlith-answer":2,"status":400}',
                  'answer top {"body":"true","quenlith-answer":8,"status":200}'],
          "the service's page is answered, in its own document, for each of its calls; "
          "its wrong key and other messages get nothing", text)
    check(run.starting("answer frame ads ") == [
        'answer frame ads {"body":"Command plugin:notification|is_permission_granted not allowed by ACL",'
        '"quenlith-answer":3,"status":400}'],
          "a foreign frame that claims the service's page is refused as itself, even with the key; "
          "with a guessed key or none it gets no answer", text)
    check(run.starting("answer frame sub ") == ['answer frame sub {"body":"true","quenlith-answer":6,"status":200}'],
          "a frame on the service's subdomain is answered on its own frame", text)
    mismatches = [l for l in run.stderr.splitlines() if "invoke key" in l]
    check(len(mismatches) == 3 and not any("deadbeef" in l for l in mismatches),
          "each wrong key is reported once, without a key", run.stderr)

    # Frames in frames report through their parent (ICoreWebView2Frame7); an
    # answer never reaches a document that came after the one that asked; a
    # same-document navigation keeps the page's calls.
    run = Run("messages of nested frames and navigating documents",
              ["frame sub https://a.quenlith.io/embed", "frame inner https://b.quenlith.io/inner in=sub",
               f"frame-message inner key {CALL} {{}}",
               f"frame-message-then-load sub https://a.quenlith.io/next key {CALL} {{}}",
               "same-document https://quenlith.io/app/settings", f"message key {CALL} {{}}"], work)
    text = run.text
    inner = run.starting("answer frame inner ")
    check(len(inner) == 1 and '"status":200' in inner[0], "a frame inside a frame is answered on its own frame", text)
    check(not run.starting("answer frame sub ") and not run.starting("message to frame sub discarded"),
          "an answer is not posted to the document that replaced the one that asked", text)
    top = run.starting("answer top ")
    check(len(top) == 1 and '"status":200' in top[0], "after a same-document navigation the page is still answered",
          text)


def failures(work):
    run = Run("a crashed page", ["crash"], work)
    check(run.has("reload"), "the page is reloaded after its process ended", run.text)

    run = Run("a busy page: wait", ["unresponsive wait"], work)
    asked = [l for l in run.lines if l.startswith("unresponsive asked")]
    check(len(asked) == 1 and asked[0].startswith("unresponsive asked 1: ") and "The page is not responding" in asked[0]
          and "| Wait" in asked[0] and "| Reload" in asked[0],
          "a busy page gets one Wait / Reload question, owned by the window", run.text)
    check("reload" not in run.after("unresponsive raised"), "a busy page is not reloaded while the user waits",
          run.text)

    run = Run("a busy page: reload", ["unresponsive reload"], work)
    check(len(run.starting("unresponsive asked 1: ")) == 1 and "reload" in run.after("unresponsive raised"),
          "Reload reloads the busy page", run.text)

    run = Run("a page that keeps crashing", ["crash", "crash", "crash", "crash", "probe", "click Reload"], work)
    check(run.lines.count("reload") == 4 and run.has("shows Static: The page stopped working several times.")
          and run.has("shows Button: Reload") and "reload" in run.after("shows Button: Reload"),
          "three reloads a minute, then the window says so and offers Reload, which reloads", run.text)

    run = Run("the engine ends", ["browser-crash", "navigate https://quenlith.io/later"], work)
    check(run.lines.count("controller-created") == 2 and run.lines.count(f"navigation {START} allowed") == 2
          and run.has("navigation https://quenlith.io/later allowed"),
          "a new environment and web view once the ProcessFailed event has returned", run.text)

    run = Run("the engine cannot start again", ["browser-crash fail", "probe", "click Try again", "probe"], work)
    shown = run.starting("shows Static: The page could not be shown again.")
    check(run.has("environment failed") and len(shown) >= 1 and run.has("shows Button: Try again"),
          "the window says the page could not be shown again and offers to try again", run.text)
    check("Failed to setup app" not in run.stderr, "a failure after start-up does not end the program", run.stderr)
    check(run.lines.count("controller-created") == 2 and f"navigation {START} allowed" in run.after("environment failed"),
          "Try again makes the web view again", run.text)


def frames(work):
    run = Run("downloads and permissions",
              ["download https://quenlith.io/report.pdf",
               "frame-navigate https://quenlith.io/export.csv referer=https://evil.example/",
               "download https://quenlith.io/export.csv",
               "frame-navigate https://quenlith.io/mine.csv referer=https://quenlith.io/app",
               "download https://quenlith.io/mine.csv",
               "download data:text/plain,hi",
               "download https://evil.example/setup.exe",
               "permission https://evil.example/frame 3", "permission https://quenlith.io/app 3",
               "permission https://quenlith.io/app 4"], work)
    text = run.text
    check(run.has("download https://quenlith.io/report.pdf saved"), "the service's own download link saves", text)
    check(run.has("download https://quenlith.io/export.csv cancelled"),
          "a foreign frame that navigates to a file of the service saves nothing without the user", text)
    check(run.has("download https://quenlith.io/mine.csv saved"), "the service's frame saves its file", text)
    check(run.has("download data:text/plain,hi cancelled") and run.has("download https://evil.example/setup.exe cancelled"),
          "data: and foreign downloads are refused", text)
    check(run.has("permission https://evil.example/frame 3 denied")
          and run.has("permission https://quenlith.io/app 3 left to the runtime's prompt")
          and run.has("permission https://quenlith.io/app 4 denied"),
          "only trusted origins are asked for permissions; never for web notifications", text)

    run = Run("sign-in and the context menu",
              ["sign-in https://evil.example/frame", "sign-in https://quenlith.io/private",
               "sign-in https://quenlith.io.evil.example/x",
               "context-menu openLinkInNewWindow - saveLinkAs copyLinkLocation - openImageInNewTab - reload",
               "context-menu - openLinkInNewWindow - copy"], work)
    text = run.text
    check(run.has("sign-in https://evil.example/frame cancelled")
          and run.has("sign-in https://quenlith.io.evil.example/x cancelled")
          and run.has("sign-in https://quenlith.io/private shown by the runtime itself"),
          "only the service is asked to sign in; a foreign frame's request is cancelled", text)
    check(run.has("context-menu shows saveLinkAs copyLinkLocation - reload") and run.has("context-menu shows copy"),
          "the context menu offers nothing that opens a new window, and no stray separators", text)

    run = Run("dialogs",
              ["dialog https://evil.example/frame alert OK hello", "dialog https://evil.example/frame beforeunload Stay bye",
               "dialog https://quenlith.io/app alert OK hello", "dialog https://quenlith.io/app confirm Cancel sure?",
               "dialog https://quenlith.io/app prompt text=typed your name?",
               "dialog https://quenlith.io/app beforeunload Stay unsaved"], work)
    text = run.text
    check(run.has("dialog alert of https://evil.example/frame asked nothing")
          and run.has("dialog alert of https://evil.example/frame answered accepted=0 text=")
          and run.has("dialog beforeunload of https://evil.example/frame asked nothing")
          and run.has("dialog beforeunload of https://evil.example/frame answered accepted=1 text="),
          "a frame the window does not trust shows no dialog (and cannot keep the user on the page)", text)
    check(not any("shown by the runtime itself" in l for l in run.lines), "the runtime shows no dialog of its own", text)
    alert = run.starting("dialog alert of https://quenlith.io/app asked 1: ")
    check(len(alert) == 1 and "quenlith.io says" in alert[0] and "hello" in alert[0]
          and run.has("dialog alert of https://quenlith.io/app answered accepted=1 text="),
          "the service's alert is shown, owned by the window", text)
    check(run.has("dialog confirm of https://quenlith.io/app answered accepted=0 text="), "Cancel refuses a confirm",
          text)
    check(run.has("dialog prompt of https://quenlith.io/app answered accepted=1 text=typed"),
          "a prompt answers what was typed", text)
    leave = run.starting("dialog beforeunload of https://quenlith.io/app asked 1: ")
    check(len(leave) == 1 and "Leave this page?" in leave[0]
          and run.has("dialog beforeunload of https://quenlith.io/app answered accepted=0 text="),
          "Stay keeps the page", text)


def life(work):
    # The engine asks beforeunload's question only of a page the user gave input to.
    run = Run("closing asks the page", ["interact", "arm-beforeunload Stay", "close", "probe", "arm-beforeunload Leave"],
              work)
    text = run.text
    asked = run.starting("dialog beforeunload of https://quenlith.io/app asked 1: ")
    answers = run.starting("dialog beforeunload of https://quenlith.io/app answered ")
    check(len(asked) == 2 and "Leave this page?" in asked[0] and len(answers) == 2
          and answers[0].startswith("dialog beforeunload of https://quenlith.io/app answered accepted=0"),
          "closing runs the page's beforeunload, and its question is the window's", text)
    stayed = run.after("navigation about:blank kept the page")
    check(run.has("navigation about:blank kept the page " + START) and "controller-closed" not in
          stayed[:stayed.index("dialog beforeunload of https://quenlith.io/app answered accepted=1 text=")]
          if "dialog beforeunload of https://quenlith.io/app answered accepted=1 text=" in stayed else False,
          "Stay keeps the window and its page", text)
    check("controller-closed" in run.after("page left " + START), "Leave closes it once the page has been left", text)
    check("window hidden" in run.after("dialog beforeunload of https://quenlith.io/app answered accepted=1")
          and "window hidden" not in run.after("navigation about:blank kept the page")[:3],
          "the window is hidden once the page agreed to go, not while the user decides", text)

    run = Run("a page that does not answer", ["hang"], work)
    check("quenlith: the page did not close within 5 seconds; closing the window" in run.stderr
          and run.has("controller-closed"), "a hung page keeps the window 5 seconds at most", run.stderr)

    for how in ("", " closeapp"):
        run = Run(f"the session ends{how}", ["interact", "arm-beforeunload Stay", "session-end" + how], work)
        text = run.text
        check(run.has("query-end-session answered 1"), f"the session{how} may end", text)
        check(run.has("dialog beforeunload of https://quenlith.io/app answered accepted=1 text=")
              and not run.starting("dialog beforeunload of https://quenlith.io/app asked 1"),
              f"at the session's end{how} the page is left without a question", text)
        check(bool(run.starting("end-session returned window=0 controller-closed=1 "))
              and "controller-closed" in run.after("page left " + START),
              f"the window is closed, its page left first, before WM_ENDSESSION{how} returns", text)
        exited = run.starting("browser-process-exited ")
        check(len(exited) == 1 and exited[0] != "browser-process-exited heard-by=0"
              and any(l.startswith("end-session returned window=0 controller-closed=1")
                      for l in run.after(exited[0] if exited else "-")),
              f"and WM_ENDSESSION{how} hears the browser process end (the profile's last writes), listening since "
              f"the environment was made", text)
        check(session_end_ms(run) < WINDOWS_SESSION_END_LIMIT_MS,
              f"WM_ENDSESSION{how} took {session_end_ms(run)} ms, within Windows' 5 s", text)

    run = Run("a second start", ["minimize", "second-start"], work)
    text = run.text
    second = run.starting("second-start exit=")
    check(len(second) == 1 and second[0].startswith("second-start exit=0 stderr=quenlith: already running; "
                                                    "its window was brought to the front"),
          "a second start on the same profile ends at once with 0 and says so", text)
    check(run.has("foreground is the first window=1"), "and brings the first run's window to the front", text)
    check(sum(1 for l in run.lines if l.startswith("environment ")) == 1, "the second start makes no web view", text)

    run = Run("closed while the web view is made", [], work, extra_env={"QUENLITH_STANDIN_CLOSE_EARLY": "1"})
    check("Failed to setup app" not in run.stderr, "closing the window first ends the program quietly", run.stderr)


def session_end_ms(run):
    """How long the program took to return from WM_ENDSESSION (a large number when it never did)."""
    for line in run.starting("end-session returned "):
        found = re.search(r" took=(\d+)ms$", line)
        if found:
            return int(found.group(1))
    return 10 ** 9


def sign_out(work):
    """The session's end while something else goes on: the whole of WM_ENDSESSION stays within Windows' limit,
    asks nobody anything and starts nothing again."""
    run = Run("the session ends as the page is reported busy and asks for an alert",
              ["interact", "arm-beforeunload Stay", "session-end busy alert"], work)
    text = run.text
    check(not run.starting("a dialog during the session's end asked 1"),
          "no question and no page dialog is shown while the session ends", text)
    check(run.has("dialog alert at the session's end answered accepted=0"),
          "the page's alert is answered unshown, as nobody is there", text)
    check(run.starting("end-session returned window=0"), "the window is closed before WM_ENDSESSION returns", text)
    check(session_end_ms(run) < WINDOWS_SESSION_END_LIMIT_MS,
          f"WM_ENDSESSION took {session_end_ms(run)} ms, within Windows' 5 s", text)

    run = Run("the session ends while the page hangs", ["hang", "session-end"], work)
    check(run.starting("end-session returned window=0 controller-closed=1"),
          "a page that never lets go does not keep the window past the session's end", run.text)
    check(session_end_ms(run) < WINDOWS_SESSION_END_LIMIT_MS,
          f"with a hung page WM_ENDSESSION took {session_end_ms(run)} ms, within Windows' 5 s", run.text)

    for order in ("", " exited-first"):
        run = Run(f"the browser process ends during sign-out{order}", ["session-end browser-exits" + order], work)
        text = run.text
        check(sum(1 for l in run.lines if l.startswith("environment ")) == 1 and run.lines.count("controller-created") == 1,
              f"a browser process that ends as the session ends is not started again{order}", text)
        check(run.starting("end-session returned window=0"), f"the window is closed before WM_ENDSESSION returns{order}",
              text)
        check(session_end_ms(run) < WINDOWS_SESSION_END_LIMIT_MS,
              f"WM_ENDSESSION took {session_end_ms(run)} ms{order}, within Windows' 5 s", text)

    run = Run("a busy page closed", ["close-while-busy"], work)
    check(not run.starting("unresponsive while closing asked 1"),
          "a page reported unresponsive while the window closes gets no question", run.text)
    check(run.has("controller-closed") and "quenlith: the page did not close within 5 seconds; closing the window"
          in run.stderr, "the window goes after the grace", run.stderr)


def one_run(work):
    """A second start on the profile of a first run that does not answer, or that was started as administrator."""
    cases = (("hung", 101, "quenlith: a run on this profile is not answering; close it and start again"),
             ("elevated", 0, "quenlith: already running; its window was brought to the front"))
    for kind, code, line in cases:
        run = Run(f"a second start beside a {kind} first run", ["second-start " + kind], work)
        text = run.text
        second = run.starting("second-start exit=")
        check(len(second) == 1 and second[0].startswith(f"second-start exit={code} stderr={line}"),
              f"beside a {kind} first run the second start ends with {code} and says so", text)
        check(sum(1 for l in run.lines if l.startswith("environment ")) == 1,
              f"beside a {kind} first run the second start makes no web view", text)


# Wine's proxy settings for the user (Internet Settings' DefaultConnectionSettings):
# a version, a counter, flags (1 direct, 2 proxy), then the proxy list and its bypass list.
def proxy_settings(servers):
    import struct
    text = servers.encode()
    return (struct.pack("<III", 0x46, 1, 3) + struct.pack("<I", len(text)) + text + struct.pack("<II", 0, 0)
            + bytes(32)).hex()


def proxy(work):
    """A proxy that asks the user to sign in (407): the event names the proxy's own address, which is told from a
    site's by the proxy Windows uses for the service's address."""
    key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"
    wine("reg", "add", key, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
         proxy_settings("http=web.proxy.example:80;https=secure.proxy.example:8443"), "/f")
    try:
        run = Run("a proxy's sign-in",
                  ["sign-in http://secure.proxy.example:8443", "sign-in http://web.proxy.example:80",
                   "sign-in https://evil.example/frame", "announce about:blank", "navigate about:blank",
                   "sign-in http://secure.proxy.example:8443"], work)
    finally:
        wine("reg", "delete", key, "/v", "DefaultConnectionSettings", "/f")
    text = run.text
    asked = run.starting("sign-in http://secure.proxy.example:8443 ")
    check(asked[:1] == ["sign-in http://secure.proxy.example:8443 shown by the runtime itself"],
          "the proxy Windows uses for the service is asked about over the service's page", text)
    check(asked[1:] == ["sign-in http://secure.proxy.example:8443 cancelled"],
          "and not over a page the window does not trust", text)
    check(run.has("sign-in http://web.proxy.example:80 cancelled") and run.has("sign-in https://evil.example/frame cancelled"),
          "a proxy of another scheme's traffic, and a site, are not", text)


def older_runtime(work):
    """A runtime without the source-kind filters: the deprecated filter reaches the main frame and its same-origin
    frames only, which the program says once."""
    run = Run("an older runtime",
              [f"bridge https://quenlith.io key {CALL} {{}}", "request http://quenlith.io/app.js",
               "request http://quenlith.io/x.js from=https://a.quenlith.io"],
              work, extra_env={"QUENLITH_STANDIN_OLD_RUNTIME": "1"})
    text = run.text
    check(run.has("filter ipc://* main-frame-and-same-origin"), "the deprecated filter is the fallback", text)
    said = [l for l in run.stderr.splitlines() if "same-origin frames" in l]
    check(len(said) == 1, "its reach is said once on standard error", run.stderr)
    check(any(l.startswith(f"bridge {CALL} status=200") for l in run.lines)
          and any(l.startswith("request http://quenlith.io/app.js status=307") for l in run.lines),
          "the page's own calls and plain http requests are still answered", text)


def plain_http(work):
    run = Run("plain http to the service",
              ["request http://quenlith.io/app.js", "request http://cdn.quenlith.io:8080/form post",
               "request http://evil.example/.quenlith.io/x", "request https://quenlith.io/y.js"], work)
    text = run.text
    check(any(l.startswith("request http://quenlith.io/app.js status=307 ")
              and "Location: https://quenlith.io/app.js" in l for l in run.lines)
          and any(l.startswith("request http://cdn.quenlith.io:8080/form status=307 ")
                  and "Location: https://cdn.quenlith.io:8080/form" in l for l in run.lines),
          "every plain http request to the service's hosts (frames, scripts, forms) is sent to https", text)
    check(run.has("request http://evil.example/.quenlith.io/x passed") and run.has("request https://quenlith.io/y.js not filtered"),
          "other hosts and https are left alone", text)

    # The runtime raises frames' document requests too, the early GET while
    # FrameNavigationStarting is pending among them, and follows a redirect
    # as the same navigation; filters meet the normalised address.
    run = Run("plain http documents and addresses as the runtime writes them",
              ["frame-navigate http://quenlith.io/embed", "request http://QUENLITH.io:80/app.js?v1#top"], work)
    text = run.text
    check(any(l.startswith("document-request http://quenlith.io/embed status=307 ") for l in run.lines)
          and run.has("frame-navigation https://quenlith.io/embed allowed"),
          "a frame's plain http document on the service is sent to https and loads there", text)
    check(any(l.startswith("request http://quenlith.io/app.js?v1 status=307 ")
              and "Location: https://quenlith.io/app.js?v1" in l for l in run.lines),
          "an address with capitals and the default port is matched and sent to https", text)


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="quenlith-standin-"))
    recorder = work / "browser.sh"
    recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{work}/launches.txt"\n')
    recorder.chmod(0o755)
    # Wine hands web addresses to the first program of one list, mail addresses to another's.
    for value in ("Browsers", "Mailers"):
        wine("reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", value, "/t", "REG_SZ", "/d", str(recorder), "/f")
    groups = (start_up, window, navigation, bridge, messages, failures, frames, life, sign_out, one_run, proxy,
              plain_http, older_runtime)
    chosen = [g for g in groups if g.__name__ in sys.argv[2:]] if sys.argv[2:] else groups
    if len(chosen) != len(sys.argv[2:]) and sys.argv[2:]:
        sys.exit(f"unknown group in {sys.argv[2:]}; known: {' '.join(g.__name__ for g in groups)}")
    for scenario in chosen:
        scenario(work)
    print(f"stand-in web view: {len(FAILURES)} failed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
