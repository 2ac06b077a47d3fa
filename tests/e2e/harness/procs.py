"""Child processes that are always stopped, with their whole process group."""

from __future__ import annotations

import os
import signal
import subprocess
from pathlib import Path


class Process:
    """stderr: "log" (to stderr_log, or with stdout), "closed" (no file descriptor 2 at all) or
    "broken-pipe" (a pipe nobody reads: writing to it raises SIGPIPE)."""

    def __init__(self, argv, log: Path, env=None, pass_fds=(), stderr_log: Path | None = None,
                 stderr: str = "log"):
        self.argv = list(argv)
        self.log = Path(log)
        self.stderr_log = Path(stderr_log) if stderr_log else self.log
        out = open(self.log, "wb")
        if stderr == "log":
            err = open(self.stderr_log, "wb") if stderr_log else subprocess.STDOUT
        elif stderr == "closed":
            # The shell closes descriptor 2 and execs in place: same pid, no preexec_fn in a threaded parent.
            err = subprocess.DEVNULL
            self.argv = ["/bin/sh", "-c", 'exec "$0" "$@" 2>&-', *self.argv]
        elif stderr == "broken-pipe":
            read_end, err = os.pipe()
            os.close(read_end)
        else:
            raise ValueError(stderr)
        try:
            self.popen = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                          env=env, pass_fds=pass_fds, start_new_session=True)
        finally:
            out.close()
            if isinstance(err, int) and err >= 0:
                os.close(err)
            elif hasattr(err, "close"):
                err.close()
        self.pid = self.popen.pid

    def running(self) -> bool:
        return self.popen.poll() is None

    def wait(self, timeout: float) -> int:
        return self.popen.wait(timeout)

    def output(self) -> str:
        return self.log.read_text(errors="replace") if self.log.exists() else ""

    def group_members(self) -> list[int]:
        """Processes still in this process's group (its children that did not leave it)."""
        members = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.getpgid(int(entry)) == self.pid:
                    with open(f"/proc/{entry}/stat") as f:
                        if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                            members.append(int(entry))
            except (ProcessLookupError, FileNotFoundError, PermissionError):
                pass
        return members

    def stop(self, grace: float = 3):
        """SIGTERM to the group, then SIGKILL to whatever is left."""
        for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5)):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.popen.wait(wait)
            except subprocess.TimeoutExpired:
                continue
            if sig == signal.SIGTERM and self.group_members():
                continue
            break
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
