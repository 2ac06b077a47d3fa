"""The X display (Xvfb + openbox) and what tests read from, or do to, a window.

Everything goes through the standard X utilities (xdotool, xprop, xwininfo,
wmctrl, xwd) so that input is real input and properties are read as any
other X client would see them.
"""

from __future__ import annotations

import dataclasses
import os
import re
import struct
import subprocess
import zlib
from pathlib import Path
from typing import Optional

from .procs import Process
from .wait import wait_for

SCREEN = (1920, 1080)

# Openbox places windows that ask for no position at the top left corner of
# the free area, so a centred window is centred because the program asked.
OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <placement><policy>Smart</policy><center>no</center></placement>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse><context name="Frame"/></mouse>
</openbox_config>
"""


@dataclasses.dataclass
class Geometry:
    x: int
    y: int
    width: int
    height: int

    @property
    def centre(self):
        return (self.x + self.width / 2, self.y + self.height / 2)


class Display:
    def __init__(self, workdir: Path):
        self.workdir = workdir
        read_fd, write_fd = os.pipe()
        self.xvfb = Process(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                             "-nolisten", "tcp", "-noreset", "+extension", "GLX"],
                            workdir / "xvfb.log", pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError(f"Xvfb did not start: {self.xvfb.output()}")
        self.name = f":{number}"
        rc = workdir / "openbox-rc.xml"
        rc.write_text(OPENBOX_RC)
        self.wm = Process(["openbox", "--sm-disable", "--config-file", str(rc)], workdir / "openbox.log",
                          env=self.env())
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False), 10,
            lambda: f"openbox did not start: {self.wm.output()}")

    def env(self) -> dict:
        return {"DISPLAY": self.name, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.workdir)}

    def run(self, argv, check=True) -> str:
        done = subprocess.run(argv, env=self.env(), capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({done.returncode}): {done.stderr.strip()}")
        return done.stdout

    def windows_of(self, pid: int) -> list["Window"]:
        out = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False)
        return [Window(self, int(w)) for w in out.split()]

    def visible_windows(self) -> list["Window"]:
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", ""], check=False)
        return [Window(self, int(w)) for w in out.split()]

    def screenshot(self, path: Path) -> Path:
        return write_png(path, *capture(self, "root"))

    def close(self):
        self.wm.stop()
        self.xvfb.stop()


class Window:
    def __init__(self, display: Display, wid: int):
        self.display = display
        self.id = wid

    def __repr__(self):
        return f"Window(0x{self.id:x})"

    def _prop(self, name: str, fmt: Optional[str] = None) -> str:
        argv = ["xprop", "-id", str(self.id), "-notype"]
        if fmt:
            argv += ["-f", name, fmt]
        return self.display.run(argv + [name])

    # ---- reading ----------------------------------------------------------------
    def exists(self) -> bool:
        return subprocess.run(["xwininfo", "-id", str(self.id)], env=self.display.env(),
                              capture_output=True).returncode == 0

    def title(self) -> str:
        out = self._prop("_NET_WM_NAME", "8u")
        m = re.search(r'= "(.*)"', out)
        if not m:
            out = self._prop("WM_NAME")
            m = re.search(r'= "(.*)"', out)
        return m.group(1) if m else ""

    def wm_class(self) -> list[str]:
        return re.findall(r'"([^"]*)"', self._prop("WM_CLASS"))

    def geometry(self) -> Geometry:
        """The client window (the content, without the window manager's frame), in root coordinates."""
        out = self.display.run(["xwininfo", "-id", str(self.id)])
        value = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", out).group(1))
        return Geometry(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                        value("Height"))

    def frame_extents(self) -> tuple[int, int, int, int]:
        """left, right, top, bottom of the window manager's frame."""
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", self._prop("_NET_FRAME_EXTENTS"))
        return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)

    def frame_geometry(self) -> Geometry:
        g = self.geometry()
        left, right, top, bottom = self.frame_extents()
        return Geometry(g.x - left, g.y - top, g.width + left + right, g.height + top + bottom)

    def normal_hints(self) -> dict:
        """WM_NORMAL_HINTS as xprop words it, e.g. {'program specified minimum size': (900, 600)}."""
        hints = {}
        for line in self._prop("WM_NORMAL_HINTS").splitlines()[1:]:
            key, _, value = line.strip().partition(":")
            m = re.match(r"\s*(-?\d+) by (-?\d+)", value)
            hints[key] = (int(m.group(1)), int(m.group(2))) if m else value.strip()
        return hints

    def icons(self) -> list[tuple[int, int, list[int]]]:
        """_NET_WM_ICON images: (width, height, ARGB pixels as 32-bit numbers)."""
        out = self._prop("_NET_WM_ICON", "32c")
        if "=" not in out:
            return []
        numbers = [int(n) for n in out.split("=", 1)[1].replace(",", " ").split()]
        icons = []
        while len(numbers) >= 2:
            w, h = numbers[0], numbers[1]
            icons.append((w, h, numbers[2:2 + w * h]))
            numbers = numbers[2 + w * h:]
        return icons

    def state(self) -> str:
        return self._prop("_NET_WM_STATE")

    def pixels(self):
        """(width, height, RGB bytes) of the window's content as shown."""
        return capture(self.display, str(self.id))

    def screenshot(self, path: Path) -> Path:
        return write_png(path, *self.pixels())

    # ---- acting -----------------------------------------------------------------
    def activate(self):
        self.display.run(["xdotool", "windowactivate", "--sync", str(self.id)], check=False)

    def click(self, x: int, y: int, button: int = 1):
        """A real pointer click at content coordinates (x, y)."""
        self.activate()
        self.display.run(["xdotool", "mousemove", "--sync", "--window", str(self.id), str(x), str(y),
                          "click", str(button)])

    def key(self, *keys: str):
        """Real key presses to the focused window, e.g. key('ctrl+l'), key('Return')."""
        self.activate()
        self.display.run(["xdotool", "key", "--clearmodifiers", *keys])

    def type(self, text: str):
        self.activate()
        self.display.run(["xdotool", "type", "--delay", "20", text])

    def request_size(self, width: int, height: int):
        """Ask the window manager for a content size, as a user's drag would."""
        self.display.run(["wmctrl", "-i", "-r", str(self.id), "-e", f"0,-1,-1,{width},{height}"])

    def close(self):
        """Close through the window manager (WM_DELETE_WINDOW), like the title bar's close button."""
        self.display.run(["wmctrl", "-i", "-c", str(self.id)])


def capture(display: Display, window: str):
    """(width, height, RGB bytes) from xwd."""
    argv = ["xwd", "-silent", "-root"] if window == "root" else ["xwd", "-silent", "-id", window]
    data = subprocess.run(argv, env=display.env(), capture_output=True, timeout=30, check=True).stdout
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bpp, bytes_per_line = header[7], header[11], header[12]
    masks, ncolors = header[14:17], header[19]
    if bpp not in (24, 32):
        raise RuntimeError(f"xwd with {bpp} bits per pixel is not handled")
    offset = header_size + ncolors * 12
    step = bpp // 8
    order = "little" if byte_order == 0 else "big"
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rgb = bytearray(width * height * 3)
    out = 0
    for row in range(height):
        line = data[offset + row * bytes_per_line: offset + row * bytes_per_line + width * step]
        for i in range(0, width * step, step):
            p = int.from_bytes(line[i:i + step], order)
            rgb[out] = (p & masks[0]) >> shifts[0]
            rgb[out + 1] = (p & masks[1]) >> shifts[1]
            rgb[out + 2] = (p & masks[2]) >> shifts[2]
            out += 3
    return width, height, bytes(rgb)


def write_png(path: Path, width: int, height: int, rgb: bytes) -> Path:
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body
                                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    Path(path).write_bytes(png)
    return Path(path)
