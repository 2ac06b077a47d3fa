"""A drag source of another program: a small GTK window offering a list of
addresses (text/uri-list, and as text), dragged with real pointer input.

    source = DragSource(display, tmp_path, ["file:///tmp/secret.txt", "https://evil.example/x"])
    source.drag_to(x, y)          # root coordinates
    source.data_requests()        # targets a drop asked it for
    source.ended()                # the target has answered the drop
"""

from __future__ import annotations

import time
from pathlib import Path

from .procs import Process
from .wait import wait_for
from .x11 import Display

TITLE = "quenlith-e2e-drag-source"

SOURCE = """
import sys
import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, Gtk

uris = sys.argv[1:]
window = Gtk.Window(title=%r)
window.set_default_size(200, 200)
window.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label='drag me'))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK)
box.drag_source_add_uri_targets()
box.drag_source_add_text_targets()

def data_get(widget, context, data, info, time):
    print('data-get', data.get_target().name(), flush=True)
    if data.get_target().name() == 'text/uri-list':
        data.set_uris(uris)
    else:
        data.set_text('\\n'.join(uris), -1)

box.connect('drag-data-get', data_get)
# The target has answered the drop (taken, refused or failed): the drag is over.
box.connect('drag-end', lambda widget, context: print('drag-end', flush=True))
window.connect('destroy', Gtk.main_quit)
window.show_all()
print('ready', flush=True)
Gtk.main()
""" % TITLE


class DragSource:
    def __init__(self, display: Display, workdir: Path, uris: list[str]):
        self.display = display
        script = workdir / "drag_source.py"
        script.write_text(SOURCE)
        env = dict(display.env(), GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        self.proc = Process(["/usr/bin/python3", str(script), *uris], workdir / "drag_source.log", env=env)
        wait_for(lambda: "ready" in self.proc.output(), 15, lambda: f"no drag source: {self.proc.output()}")
        self.window = wait_for(lambda: display.run(["xdotool", "search", "--onlyvisible", "--name", TITLE],
                                                   check=False).split(), 15, "the drag source shows no window")[0]

    def data_requests(self) -> list[str]:
        return [line.split()[1] for line in self.proc.output().splitlines() if line.startswith("data-get ")]

    def ended(self) -> bool:
        return "drag-end" in self.proc.output().split()

    def drag_to(self, x: int, y: int):
        """Presses on the source, moves in steps (as a hand does) to (x, y) and lets go."""
        run = self.display.run
        run(["xdotool", "windowactivate", "--sync", self.window], check=False)
        run(["xdotool", "mousemove", "--sync", "--window", self.window, "100", "100", "mousedown", "1"])
        time.sleep(0.2)
        start_x, start_y = 100, 100
        for i in range(1, 21):
            run(["xdotool", "mousemove", str(start_x + (x - start_x) * i // 20), str(start_y + (y - start_y) * i // 20)])
            time.sleep(0.05)
        # The target answers each position before the drop.
        for _ in range(5):
            run(["xdotool", "mousemove", str(x + 1), str(y)])
            time.sleep(0.1)
            run(["xdotool", "mousemove", str(x), str(y)])
            time.sleep(0.1)
        run(["xdotool", "mouseup", "1"])

    def stop(self):
        self.proc.stop()
