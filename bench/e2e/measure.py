"""Figures the benchmark scripts share: process-tree memory and summaries."""

from __future__ import annotations

import os
import statistics
from pathlib import Path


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


def tree_memory(pid: int, field: str = "VmRSS") -> dict[str, int]:
    """KiB of `field` per process of the tree (keyed "name[pid]") and "total"."""
    per = {f"{name(p)}[{p}]": status_kib(p, field) for p in descendants(pid)}
    per["total"] = sum(per.values())
    return per


def mib(kib: int) -> str:
    return f"{kib / 1024:.1f} MiB"


def summary_ms(values: list[float]) -> str:
    values = sorted(values)
    p90 = values[min(len(values) - 1, int(len(values) * 0.9))]
    return (f"median {statistics.median(values):.3f} ms, mean {statistics.fmean(values):.3f} ms, "
            f"p90 {p90:.3f} ms, min {values[0]:.3f} ms, max {values[-1]:.3f} ms (n={len(values)})")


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
