"""A user's desktop folders: XDG data/config/cache/runtime and the default handlers.

A recorder script stands in as the default handler for http, https, mailto
and tel (the "default browser"): every launch appends one line with its
arguments to a file. Launches are asynchronous, so tests poll.
"""

from __future__ import annotations

import os
from pathlib import Path

from .wait import wait_for

SCHEMES = ("http", "https", "mailto", "tel")
RECORDER_DESKTOP = "quenlith-e2e-recorder.desktop"


class Desktop:
    def __init__(self, root: Path):
        self.root = root
        self.home = root / "home"
        self.data = root / "data"
        self.config = root / "config"
        self.cache = root / "cache"
        self.runtime = root / "runtime"
        self.system_data = root / "system-data"
        for d in (self.home, self.data / "applications", self.config, self.cache, self.runtime, self.system_data):
            d.mkdir(parents=True, exist_ok=True)
        self.runtime.chmod(0o700)
        # Shared system data the toolkit needs, without the system's own
        # applications: only the handlers set here can be chosen.
        for name in ("glib-2.0", "icons", "mime", "themes", "fonts", "X11"):
            if Path("/usr/share", name).exists():
                (self.system_data / name).symlink_to(Path("/usr/share", name))
        self.launch_log = root / "launches.txt"
        self.recorder = root / "recorder.sh"
        self.recorder.write_text(
            "#!/bin/sh\n"
            "# One line per launch: the arguments, each followed by a tab.\n"
            f"for a in \"$@\"; do printf '%s\\t' \"$a\"; done >> '{self.launch_log}'\n"
            f"echo >> '{self.launch_log}'\n")
        self.recorder.chmod(0o755)
        self.set_default_handler(True)

    def set_default_handler(self, present: bool):
        """With present=False no application handles any scheme (launches fail)."""
        mimeapps = self.config / "mimeapps.list"
        if present:
            mimeapps.write_text("[Default Applications]\n" + "".join(
                f"x-scheme-handler/{s}={RECORDER_DESKTOP}\n" for s in SCHEMES))
            (self.data / "applications" / RECORDER_DESKTOP).write_text(
                "[Desktop Entry]\nType=Application\nName=E2E default browser\n"
                f"Exec={self.recorder} %u\nNoDisplay=true\n"
                "MimeType=" + "".join(f"x-scheme-handler/{s};" for s in SCHEMES) + "\n")
        else:
            mimeapps.write_text("[Default Applications]\n")
            (self.data / "applications" / RECORDER_DESKTOP).unlink(missing_ok=True)

    def env(self) -> dict:
        return {"HOME": str(self.home), "XDG_DATA_HOME": str(self.data), "XDG_CONFIG_HOME": str(self.config),
                "XDG_CACHE_HOME": str(self.cache), "XDG_RUNTIME_DIR": str(self.runtime),
                "XDG_DATA_DIRS": str(self.system_data), "XDG_CONFIG_DIRS": str(self.root / "system-config")}

    def launches(self) -> list[list[str]]:
        """Every launch of the default handler so far, as its argument lists.

        The program starts the handler before it goes on (the launch returns once the new process runs
        the recorder), so a launch that has been made is either in the log or its recorder is still
        running: wait for those, and a launch the program made before a barrier is never missed."""
        wait_for(lambda: not self._recorders_running(), 10,
                 lambda: f"the recorder is still running; launches so far: {self._logged()}", interval=0.01)
        return self._logged()

    def _logged(self) -> list[list[str]]:
        if not self.launch_log.exists():
            return []
        return [line.split("\t")[:-1] for line in self.launch_log.read_text().splitlines()]

    def _recorders_running(self) -> bool:
        needle = str(self.recorder).encode()
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if needle in Path(f"/proc/{entry}/cmdline").read_bytes():
                        return True
                except OSError:
                    pass
        return False

    def wait_launch(self, predicate=lambda args: True, timeout: float = 15) -> list[str]:
        return wait_for(lambda: next((a for a in self.launches() if predicate(a)), None), timeout,
                        lambda: f"no matching launch of the default handler; launches: {self.launches()}")

    def download_dir(self) -> Path:
        """The user's download folder, set in user-dirs.dirs (not made: the program makes it)."""
        folder = self.home / "Saved files"
        (self.config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Saved files"\n')
        return folder

    def profile_dir(self, identifier: str = "io.quenlith.desktop") -> Path:
        return self.data / identifier
