"""Figures the benchmark scripts share: the process tree and what /proc says
of it (memory, descriptors, threads, start times), summaries, and a
connection of our own to the X display (window maps, pixels, key presses)."""

from __future__ import annotations

import collections
import ctypes
import ctypes.util
import os
import select
import statistics
import threading
import time
from pathlib import Path

# ---- processes ------------------------------------------------------------------

CLOCK_TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")


def descendants(pid: int) -> list[int]:
    """pid and every process below it (the web engine's helpers are the program's children)."""
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def status_kib(pid: int, field: str) -> int:
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def name(pid: int) -> str:
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


def role(pid: int, root: int) -> str:
    """"UI" for the program's own process, "web"/"network" for the engine's, else the command name."""
    if pid == root:
        return "UI"
    return {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}.get(name(pid), name(pid))


def memory_by_role(root: int, field: str = "VmRSS") -> dict[str, int]:
    """KiB of `field` per role (web processes summed) and "total"."""
    out: dict[str, int] = collections.Counter()
    for p in descendants(root):
        out[role(p, root)] += status_kib(p, field)
    out["total"] = sum(out.values())
    return dict(out)


def started_after_ms(pid: int, root: int) -> float:
    """When pid was forked, in ms after root was (the kernel's start times: steps of one clock tick)."""
    tick = lambda p: int(Path(f"/proc/{p}/stat").read_text().rsplit(")", 1)[1].split()[19])  # noqa: E731
    return (tick(pid) - tick(root)) * CLOCK_TICK_MS


def cpu_seconds(pid: int) -> float:
    """User and system CPU time the process has used so far."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * CLOCK_TICK_MS / 1000


def cpu_by_role(root: int) -> dict[str, float]:
    """CPU seconds used so far by each role of the tree (see role())."""
    out: dict[str, float] = collections.Counter()
    for p in descendants(root):
        try:
            out[role(p, root)] += cpu_seconds(p)
        except OSError:
            pass
    return dict(out)


def fd_kinds(pid: int) -> collections.Counter:
    """Open descriptors by what they are: "socket", "pipe", "anon_inode:[eventfd]", a file's path."""
    kinds = collections.Counter()
    try:
        entries = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return kinds
    for fd in entries:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        kinds[target.split(":[")[0] if target.startswith(("socket:", "pipe:")) else target] += 1
    return kinds


def thread_names(pid: int) -> collections.Counter:
    names = collections.Counter()
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return names
    for task in tasks:
        try:
            names[Path(f"/proc/{pid}/task/{task}/comm").read_text().strip()] += 1
        except OSError:
            pass
    return names


def counter_change(before: collections.Counter, after: collections.Counter) -> str:
    """"+2 pipe, -1 socket" for what differs."""
    keys = sorted(set(before) | set(after))
    parts = [f"{after[k] - before[k]:+d} {k}" for k in keys if after[k] != before[k]]
    return ", ".join(parts) or "none"


def tree_memory(pid: int, field: str = "VmRSS") -> dict[str, int]:
    """KiB of `field` per process of the tree (keyed "name[pid]") and "total"."""
    per = {f"{name(p)}[{p}]": status_kib(p, field) for p in descendants(pid)}
    per["total"] = sum(per.values())
    return per


def alive(pid: int) -> bool:
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# ---- summaries ------------------------------------------------------------------

def mib(kib: float) -> str:
    return f"{kib / 1024:.1f} MiB"


def percentile(values: list[float], fraction: float) -> float:
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * fraction))]


def summary_ms(values: list[float]) -> str:
    values = sorted(values)
    return (f"median {statistics.median(values):.3f} ms, mean {statistics.fmean(values):.3f} ms, "
            f"p90 {percentile(values, 0.9):.3f} ms, min {values[0]:.3f} ms, max {values[-1]:.3f} ms "
            f"(n={len(values)})")


def print_block(title: str, lines: list[str]):
    print()
    print(f"== {title}")
    for line in lines:
        print(f"   {line}")


def growth(before: dict[str, int], after: dict[str, int]) -> str:
    """Change per process between two tree_memory() readings."""
    parts = []
    for key, value in after.items():
        if key != "total":
            parts.append(f"{key.split('[')[0]} {(value - before.get(key, 0)) / 1024:+.1f} MiB")
    return ", ".join(parts)


# ---- the X display, as any client sees it --------------------------------------

class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _XCreateWindowEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("override_redirect", ctypes.c_int)]


class _XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("create", _XCreateWindowEvent), ("map", _XMapEvent),
                ("pad", ctypes.c_long * 24)]


_CREATE_NOTIFY, _MAP_NOTIFY = 16, 19
_STRUCTURE_NOTIFY, _SUBSTRUCTURE_NOTIFY = 1 << 17, 1 << 19
_IS_VIEWABLE, _Z_PIXMAP = 2, 2
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_libs: dict = {}


def _xlib():
    """libX11 and libXtst, typed once; X errors (a window that went, a window not yet
    viewable) are ignored instead of ending this process."""
    if not _libs:
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        tst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        ul, vp, i = ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int
        for fn, res, args in [
            ("XInitThreads", i, []), ("XOpenDisplay", vp, [ctypes.c_char_p]), ("XCloseDisplay", i, [vp]),
            ("XDefaultRootWindow", ul, [vp]), ("XSelectInput", i, [vp, ul, ctypes.c_long]),
            ("XPending", i, [vp]), ("XNextEvent", i, [vp, ctypes.POINTER(_XEvent)]),
            ("XConnectionNumber", i, [vp]), ("XFlush", i, [vp]), ("XSync", i, [vp, i]),
            ("XGetWindowAttributes", i, [vp, ul, ctypes.POINTER(_XWindowAttributes)]),
            ("XGetImage", vp, [vp, ul, i, i, ctypes.c_uint, ctypes.c_uint, ul, i]),
            ("XGetPixel", ul, [vp, i, i]), ("XDestroyImage", i, [vp]),
            ("XInternAtom", ul, [vp, ctypes.c_char_p, i]),
            ("XGetWindowProperty", i, [vp, ul, ul, ctypes.c_long, ctypes.c_long, i, ul, ctypes.POINTER(ul),
                                       ctypes.POINTER(i), ctypes.POINTER(ul), ctypes.POINTER(ul),
                                       ctypes.POINTER(ctypes.c_void_p)]),
            ("XFree", i, [vp]), ("XStringToKeysym", ul, [ctypes.c_char_p]),
            ("XKeysymToKeycode", ctypes.c_ubyte, [vp, ul]), ("XSetErrorHandler", vp, [_ERROR_HANDLER])]:
            getattr(x, fn).restype, getattr(x, fn).argtypes = res, args
        tst.XTestFakeKeyEvent.restype, tst.XTestFakeKeyEvent.argtypes = i, [vp, ctypes.c_uint, i, ul]
        x.XInitThreads()
        _libs["handler"] = _ERROR_HANDLER(lambda display, event: 0)
        x.XSetErrorHandler(_libs["handler"])
        _libs.update(x=x, tst=tst)
    return _libs["x"], _libs["tst"]


class XConnection:
    """One connection to the display; use it from one thread."""

    def __init__(self, display_name: str):
        self.x, self.tst = _xlib()
        self.dpy = self.x.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display_name}")
        self.root = self.x.XDefaultRootWindow(self.dpy)
        self.pid_atom = self.x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def size(self, window: int) -> tuple[int, int, bool] | None:
        """(width, height, viewable), or None when the window is gone."""
        attrs = _XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(attrs)):
            return None
        return attrs.width, attrs.height, attrs.map_state == _IS_VIEWABLE

    def pixel(self, window: int, x: int, y: int) -> tuple[int, int, int] | None:
        """The colour shown at (x, y) of the window (a 24-bit TrueColor screen, as Xvfb's), or None."""
        image = self.x.XGetImage(self.dpy, window, x, y, 1, 1, 0xFFFFFFFF, _Z_PIXMAP)
        if not image:
            return None
        value = self.x.XGetPixel(image, 0, 0)
        self.x.XDestroyImage(image)
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF

    def has_pid(self, window: int) -> bool:
        kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.dpy, window, self.pid_atom, 0, 1, 0, 0, ctypes.byref(kind),
                                     ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                     ctypes.byref(data)) != 0:
            return False
        if data.value:
            self.x.XFree(data)
        return count.value > 0

    def key(self, keysym: str, press: bool):
        """A real key event through the XTest extension (what xdotool sends)."""
        code = self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(keysym.encode()))
        self.tst.XTestFakeKeyEvent(self.dpy, code, 1 if press else 0, 0)
        self.x.XFlush(self.dpy)

    def events(self, timeout: float):
        """The events that arrive within timeout seconds (at least those already queued)."""
        if not self.x.XPending(self.dpy):
            select.select([self.x.XConnectionNumber(self.dpy)], [], [], timeout)
        event = _XEvent()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(event))
            yield event


def same_colour(a, b, slack: int = 3) -> bool:
    return a is not None and all(abs(p - q) <= slack for p, q in zip(a, b))


class FirstPaint(threading.Thread):
    """Watches the display from outside while a program starts: when its top-level window
    (a window with _NET_WM_PID) is mapped, and when the window's centre first shows `colour`.
    Times are time.time(); start() returns once the watch is in place."""

    def __init__(self, display_name: str, colour: tuple[int, int, int], timeout: float = 60):
        super().__init__(daemon=True)
        self.display_name, self.colour, self.timeout = display_name, colour, timeout
        self.mapped_at = self.painted_at = None
        self.window = None
        self.colours: list[tuple[float, tuple]] = []  # each change of the centre's colour after the map
        self._ready = threading.Event()
        self._halt = threading.Event()

    def start(self):
        super().start()
        self._ready.wait(10)

    def stop(self):
        self._halt.set()
        self.join(5)

    def first_shown(self, test) -> float | None:
        """When the centre first showed a colour for which test(colour) holds."""
        return next((t for t, colour in self.colours if colour is not None and test(colour)), None)

    def run(self):
        conn = XConnection(self.display_name)
        try:
            conn.x.XSelectInput(conn.dpy, conn.root, _SUBSTRUCTURE_NOTIFY)
            conn.x.XSync(conn.dpy, 0)
            self._ready.set()
            deadline = time.monotonic() + self.timeout
            while self.window is None and not self._halt.is_set() and time.monotonic() < deadline:
                for event in conn.events(0.005):
                    if event.type == _CREATE_NOTIFY and event.create.parent == conn.root \
                            and not event.create.override_redirect:
                        conn.x.XSelectInput(conn.dpy, event.create.window, _STRUCTURE_NOTIFY)
                        size = conn.size(event.create.window)  # it may have been mapped already
                        if size and size[2] and conn.has_pid(event.create.window):
                            self.mapped_at, self.window = time.time(), event.create.window
                    elif event.type == _MAP_NOTIFY and event.map.event == event.map.window \
                            and conn.has_pid(event.map.window):
                        self.mapped_at, self.window = time.time(), event.map.window
                    if self.window:
                        break
            size = self.window and conn.size(self.window)
            while size and not self._halt.is_set() and time.monotonic() < deadline:
                shown = conn.pixel(self.window, size[0] // 2, size[1] // 2)
                if not self.colours or shown != self.colours[-1][1]:
                    self.colours.append((time.time(), shown))
                if same_colour(shown, self.colour):
                    self.painted_at = time.time()
                    break
                time.sleep(0.002)
        finally:
            self._ready.set()
            conn.close()
