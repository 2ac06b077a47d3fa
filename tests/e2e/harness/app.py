"""The program under test: start it, find its window, close it, read how it ended."""

from __future__ import annotations

import itertools
import os
import subprocess
from pathlib import Path
from typing import Optional

from .procs import Process
from .wait import wait_for
from .x11 import Display, Window

# Environment every start gets besides the display, bus and desktop folders.
# None of it is read by the program itself; it keeps the toolkit quiet and
# deterministic on a bare X server.
BASE_ENV = {
    "LANG": "C.UTF-8",
    "NO_AT_BRIDGE": "1",  # no accessibility bus on the private session bus
    "GTK_A11Y": "none",
    "GDK_BACKEND": "x11",
}


class Shell:
    """One run of the program."""

    _counter = itertools.count(1)

    def __init__(self, binary: str, args, env: dict, workdir: Path, display: Display, stderr: str = "log"):
        n = next(self._counter)
        self.display = display
        self.stdout_path = workdir / f"quenlith-{n}.stdout"
        self.stderr_path = workdir / f"quenlith-{n}.stderr"
        self.env = env
        self.proc = Process([binary, *args], self.stdout_path, env=env, stderr_log=self.stderr_path, stderr=stderr)
        self.pid = self.proc.pid
        self._window: Optional[Window] = None

    # ---- reading --------------------------------------------------------------------
    @property
    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace") if self.stderr_path.exists() else ""

    @property
    def stderr_lines(self) -> list[str]:
        return self.stderr.splitlines()

    def running(self) -> bool:
        return self.proc.running()

    @property
    def returncode(self) -> Optional[int]:
        return self.proc.popen.poll()

    def windows(self) -> list[Window]:
        return self.display.windows_of(self.pid)

    def wait_window(self, timeout: float = 30) -> Window:
        """The program's visible top-level window, once it is mapped."""
        def probe():
            if not self.running():
                raise AssertionError(f"the program exited with {self.returncode} before showing a window; "
                                     f"stderr:\n{self.stderr}")
            found = self.windows()
            return found[0] if found else None
        self._window = wait_for(probe, timeout, lambda: f"no window after {timeout}s; stderr:\n{self.stderr}",
                                interval=0.1)
        return self._window

    @property
    def window(self) -> Window:
        return self._window or self.wait_window()

    # ---- ending --------------------------------------------------------------------
    def close(self):
        """Close the window as a user would (the window manager sends WM_DELETE_WINDOW)."""
        self.window.close()

    def wait_exit(self, timeout: float = 20) -> int:
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not exit within {timeout}s; stderr:\n{self.stderr}") from None

    def close_and_wait(self, timeout: float = 20) -> int:
        self.close()
        return self.wait_exit(timeout)

    def leftover_processes(self) -> list[str]:
        """Command lines of processes still in the program's process group (e.g. web engine helpers)."""
        out = []
        for pid in self.proc.group_members():
            try:
                out.append(Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode().strip())
            except FileNotFoundError:
                pass
        return out

    def stop(self):
        self.proc.stop()


class ShellLauncher:
    """The `shell` fixture: starts the program, stops every run at the end of the test."""

    def __init__(self, binary: str, workdir: Path, display: Display, base_env: dict):
        self.binary = binary
        self.workdir = workdir
        self.display = display
        self.base_env = base_env
        self.runs: list[Shell] = []

    def start(self, *args: str, env: Optional[dict] = None, wait_window: bool = True, stderr: str = "log") -> Shell:
        """Start the program; env entries override (None removes a variable).
        stderr: "log" (read it with .stderr), "closed" or "broken-pipe" (as a GUI launch may leave it)."""
        full = dict(self.base_env)
        for key, value in (env or {}).items():
            if value is None:
                full.pop(key, None)
            else:
                full[key] = value
        run = Shell(self.binary, args, full, self.workdir, self.display, stderr)
        self.runs.append(run)
        if wait_window:
            run.wait_window()
        return run

    def stop_all(self):
        for run in self.runs:
            run.stop()
