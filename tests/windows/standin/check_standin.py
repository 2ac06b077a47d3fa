#!/usr/bin/python3
"""quenlith.exe against the stand-in WebView2 runtime, under Wine.

The stand-in records what the program asks of the web view and raises the
events of a scenario; Wine's winebrowser hands web addresses to a recorder
standing in as the desktop's browser. Each scenario is one run of the
program, checked from the stand-in's log, the recorder and the exit code.
  check_standin.py <windows build folder>
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import time

WIN = pathlib.Path(sys.argv[1]).resolve()
APP = WIN / "tests/windows/standin/app/quenlith.exe"
WINE_SH = pathlib.Path(__file__).resolve().parent.parent / "wine.sh"
START = "https://quenlith.io/app"
FAILURES = []


def check(condition, what, log=""):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        FAILURES.append(what)
        if log:
            print("     log:\n       " + log.replace("\n", "\n       "))


def wine(*args, **kw):
    return subprocess.run(["bash", str(WINE_SH), str(WIN), "run", *args], capture_output=True, text=True, **kw)


def run(scenario, work):
    """Runs the program through `scenario`; returns (exit code, log lines, launches, stderr)."""
    log = work / "standin.log"
    launches = work / "launches.txt"
    for f in (log, launches):
        f.unlink(missing_ok=True)
    steps = work / "scenario.txt"
    steps.write_text("\n".join(scenario + ["close"]) + "\n")
    env = dict(os.environ, QUENLITH_STANDIN_LOG=str(log), QUENLITH_STANDIN_SCENARIO=str(steps))
    try:
        done = wine(str(APP), env=env, timeout=120)
        code, stderr = done.returncode, done.stderr
    except subprocess.TimeoutExpired as e:
        code, stderr = None, (e.stderr or b"").decode(errors="replace") if isinstance(e.stderr, bytes) else str(e.stderr)
    # winebrowser runs the recorder a moment after ShellExecuteExW returned.
    for _ in range(20):
        if launches.exists() or not any("navigation https://evil" in l for l in scenario):
            break
        time.sleep(0.2)
    lines = log.read_text().splitlines() if log.exists() else []
    recorded = launches.read_text().split() if launches.exists() else []
    return code, lines, recorded, stderr


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="quenlith-standin-"))
    recorder = work / "browser.sh"
    recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{work}/launches.txt"\n')
    recorder.chmod(0o755)
    # Wine hands web addresses to the first program of this list.
    wine("reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/t", "REG_SZ", "/d", str(recorder), "/f")

    # 1. Start-up: environment, scheme, settings, scripts, the first page, the link script.
    code, lines, _, stderr = run([], work)
    text = "\n".join(lines)
    check(code == 0, f"the program ends with 0 when the window is closed (got {code})", stderr)
    check(any(l.startswith("environment folder=(installed) profile=") and l.endswith("\\io.quenlith.desktop")
              for l in lines), "the environment: installed runtime, profile folder in local application data", text)
    check("browser-arguments --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection" in lines,
          "the browser arguments", text)
    check("scheme ipc secure=1 authority=1 origins=https://quenlith.io,https://*.quenlith.io" in lines,
          "the bridge's scheme, open to the service's origins only", text)
    for setting in ("script=1", "status-bar=0", "zoom-control=0", "web-message=0", "host-objects=0"):
        check(f"setting {setting}" in lines, f"setting {setting}", text)
    check("filter ipc://*" in lines, "command calls are asked for", text)
    scripts = [l for l in lines if l.startswith("document-script ")]
    check(len(scripts) == 6 and scripts[0].startswith("document-script key=1 ")
          and all(s.startswith("document-script key=0 ") for s in scripts[1:]),
          "document-creation scripts: the bridge first, then the page API, the shim and the link-click script", text)
    navigate_at = lines.index(f"navigate-call {START}") if f"navigate-call {START}" in lines else -1
    check(navigate_at > max(lines.index(s) for s in scripts) if scripts and navigate_at >= 0 else False,
          "the first page is asked for once every script is in place", text)
    check(f"navigation {START} allowed" in lines, "the service's page loads", text)
    check(any(l.startswith("execute ") for l in lines[navigate_at:]), "the link script runs once the page has loaded",
          text)
    check("controller-closed" in lines, "the web view is closed with its window", text)

    # 2. Leaving the service: cancelled and handed to the desktop's browser; no new windows.
    code, lines, launched, stderr = run(["navigate https://evil.example/x user", "navigate https://app.quenlith.io/y user",
                                         "new-window https://quenlith.io/popup",
                                         "navigate https://user:pw@quenlith.io/app user"], work)
    text = "\n".join(lines)
    check("navigation https://evil.example/x cancelled" in lines, "a foreign page is cancelled", text)
    check(launched == ["https://evil.example/x"], f"and handed to the desktop's browser (got {launched})", stderr)
    check("navigation https://app.quenlith.io/y allowed" in lines, "a subdomain of the service stays", text)
    check("new-window https://quenlith.io/popup handled" in lines, "a new-window request is handled, nothing made", text)
    check("navigation https://user:pw@quenlith.io/app cancelled" in lines,
          "an address with user information is refused", text)

    # 3. The command bridge: answered with the key, held without it, refused for a foreign origin.
    call = "plugin%3Anotification%7Cis_permission_granted"
    code, lines, _, stderr = run([f"bridge https://quenlith.io key {call} {{}}",
                                  f"bridge https://quenlith.io nokey {call} {{}}",
                                  f"bridge https://evil.example key {call} {{}}",
                                  "page-load"], work)
    text = "\n".join(lines)
    answers = [l for l in lines if l.startswith(f"bridge {call} ")]
    check(len(answers) == 3, "every call is finished (the held one at the next page)", text)
    if len(answers) == 3:
        ok, foreign, held = answers[0], answers[1], answers[2]
        check(" status=200 " in ok and "Access-Control-Allow-Origin: https://quenlith.io" in ok
              and "Cache-Control: no-store" in ok, "a call with the key is answered for its origin", text)
        check(" status=200 " not in foreign, "a foreign origin's call is refused", text)
        check(held.endswith("released without an answer"), "a call without the key gets no answer", text)

    # 4. A crashed page is reloaded.
    code, lines, _, stderr = run(["crash"], work)
    check("reload" in lines, "the page is reloaded after its process ended", "\n".join(lines))

    print(f"stand-in web view: {len(FAILURES)} failed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
