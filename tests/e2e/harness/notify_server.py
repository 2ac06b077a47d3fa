"""A recording org.freedesktop.Notifications server.

    notify_server.py RECORD_FILE CAPABILITIES

Appends one JSON line per call to RECORD_FILE. The extra interface
io.quenlith.e2e.Control lets a test raise the server's signals.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"


def plain(value):
    """dbus-python values to JSON-able ones (bytes of image hints as lists)."""
    if isinstance(value, (dbus.Array, list, dbus.Struct, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.UInt16, dbus.Int32, dbus.UInt32, dbus.Int64,
                          dbus.UInt64, int)):
        return int(value)
    if isinstance(value, (dbus.Double, float)):
        return float(value)
    return str(value)


class Server(dbus.service.Object):
    def __init__(self, bus, record_file, capabilities):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record_file = record_file
        self.capabilities = capabilities
        self.next_id = 1

    def record(self, method, **fields):
        with open(self.record_file, "a") as f:
            f.write(json.dumps(dict(method=method, **fields)) + "\n")

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        self.record("GetCapabilities")
        return self.capabilities

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        self.record("GetServerInformation")
        return ("quenlith-e2e", "quenlith", "1.0", "1.2")

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u", sender_keyword="sender")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, sender=None):
        if replaces_id:
            nid = int(replaces_id)
        else:
            nid = self.next_id
            self.next_id += 1
        self.record("Notify", id=nid, sender=str(sender), app_name=str(app_name), replaces_id=int(replaces_id),
                    app_icon=str(app_icon), summary=str(summary), body=str(body), actions=plain(actions),
                    hints=plain(hints), expire_timeout=int(expire_timeout))
        return nid

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.record("CloseNotification", id=int(nid))
        self.NotificationClosed(nid, 3)

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.method("io.quenlith.e2e.Control", in_signature="us", out_signature="")
    def EmitActionInvoked(self, nid, key):
        self.ActionInvoked(nid, key)

    @dbus.service.method("io.quenlith.e2e.Control", in_signature="uu", out_signature="")
    def EmitClosed(self, nid, reason):
        self.NotificationClosed(nid, reason)


def main():
    record_file, capabilities = sys.argv[1], [c for c in sys.argv[2].split(",") if c]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, record_file, capabilities)
    # Own the name only once the object is exported, so callers never see it half ready.
    name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
