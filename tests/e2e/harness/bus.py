"""A private D-Bus session bus, and the recording notification server on it."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path

from .procs import Process
from .wait import wait_for

# No <servicedir>: nothing is started on demand, so a name is owned only
# while a test runs its server.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    def __init__(self, workdir: Path):
        socket = workdir / "bus.socket"
        config = workdir / "bus.conf"
        config.write_text(BUS_CONFIG.format(socket=socket))
        self.address = f"unix:path={socket}"
        self.daemon = Process(["dbus-daemon", "--nofork", "--nopidfile", f"--config-file={config}"],
                              workdir / "dbus.log")
        wait_for(lambda: socket.exists(), 10, lambda: f"dbus-daemon did not start: {self.daemon.output()}")
        wait_for(lambda: self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.GetId", check=False), 10, "the bus does not answer")

    def env(self) -> dict:
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def call(self, dest, path, method, *args, check=True) -> str:
        """gdbus call; args in GVariant text form, e.g. "uint32 3"."""
        done = subprocess.run(["gdbus", "call", "--address", self.address, "--dest", dest, "--object-path", path,
                               "--method", method, *args], capture_output=True, text=True, timeout=20)
        if check and done.returncode != 0:
            raise RuntimeError(f"gdbus call {method} failed: {done.stderr.strip()}")
        return done.stdout if done.returncode == 0 else ""

    def has_owner(self, name: str) -> bool:
        return "true" in self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.NameHasOwner", name, check=False)

    def close(self):
        self.daemon.stop()


class NotificationServer:
    """org.freedesktop.Notifications that records every call; see notify_server.py."""

    NAME = "org.freedesktop.Notifications"
    PATH = "/org/freedesktop/Notifications"

    def __init__(self, bus: SessionBus, workdir: Path, capabilities=("body", "actions", "sound")):
        self.bus = bus
        self.record_file = workdir / "notifications.jsonl"
        self.record_file.write_text("")
        env = dict(os.environ, **bus.env())
        self.proc = Process(["/usr/bin/python3", str(Path(__file__).with_name("notify_server.py")),
                             str(self.record_file), ",".join(capabilities)],
                            workdir / "notify_server.log", env=env)
        wait_for(lambda: bus.has_owner(self.NAME) or not self.proc.running(), 10, "no notification server")
        if not self.proc.running():
            raise RuntimeError(f"notification server failed: {self.proc.output()}")

    def records(self, method: str | None = "Notify") -> list[dict]:
        lines = self.record_file.read_text().splitlines()
        calls = [json.loads(line) for line in lines if line.strip()]
        return [c for c in calls if method is None or c["method"] == method]

    def wait(self, predicate=lambda n: True, timeout: float = 15, method: str = "Notify") -> dict:
        return wait_for(lambda: next((n for n in self.records(method) if predicate(n)), None), timeout,
                        lambda: f"no matching {method} call; recorded: {self.records(None)}")

    def records_through(self, sentinel, timeout: float = 15) -> list[dict]:
        """Every Notify call once the sentinel's (a predicate) has come: the barrier for toasts that must
        not be shown. The program delivers toasts from one first-in-first-out queue, so a toast that
        the page caused before it asked for the sentinel was taken from that queue first, and had the
        sentinel's whole trip (page, program, bus) to arrive before it."""
        self.wait(sentinel, timeout)
        return self.records()

    def emit_action_invoked(self, notification_id: int, action_key: str):
        self._control("EmitActionInvoked", f"uint32 {notification_id}", json.dumps(action_key))

    def emit_closed(self, notification_id: int, reason: int = 2):
        self._control("EmitClosed", f"uint32 {notification_id}", f"uint32 {reason}")

    def _control(self, method, *args):
        self.bus.call(self.NAME, self.PATH, f"io.quenlith.e2e.Control.{method}", *args)

    def stop(self):
        self.proc.stop()
        wait_for(lambda: not self.bus.has_owner(self.NAME), 10, "the notification name is still owned")


class BusMonitor:
    """dbus-monitor on the session bus, started before the program: method calls on one interface and
    the errors that answer them, e.g. calls to a name nobody owns (the bus answers ServiceUnknown)."""

    def __init__(self, bus: SessionBus, workdir: Path, interface: str):
        self.log = workdir / "bus-monitor.log"
        self.proc = Process(["dbus-monitor", "--address", bus.address, "--monitor",
                             f"type='method_call',interface='{interface}'", "type='error'"], self.log)
        # It names itself first: from then on it sees every message that matches.
        wait_for(lambda: "NameAcquired" in self.proc.output() or not self.proc.running(), 10,
                 lambda: f"dbus-monitor did not start: {self.proc.output()}")

    def failed_calls(self, member: str) -> list[str]:
        """Error names that answered calls of `member`, in order."""
        calls, errors = set(), []
        for line in self.proc.output().splitlines():
            fields = dict(f.split("=", 1) for f in line.replace(";", "").split() if "=" in f)
            if line.startswith("method call ") and fields.get("member") == member:
                calls.add((fields["sender"], fields["serial"]))
            elif line.startswith("error ") and (fields.get("destination"), fields.get("reply_serial")) in calls:
                errors.append(fields["error_name"])
        return errors

    def stop(self):
        self.proc.stop()
