#!/usr/bin/python3
"""Fails when a source file includes a header of a higher layer.

Layers, lowest first; a file may include its own layer and those below it.
The web process module (webview/gtk/frame_guard) belongs to the web view.
"""
import pathlib
import re
import sys

LAYERS = ["base", "packaging", "url", "permissions", "platform", "host", "services", "context", "webview", "shell"]
RANK = {name: i for i, name in enumerate(LAYERS)}
# base and the generated icon data are plain data with no includes of ours.
RANK["packaging"] = RANK["base"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def main(src):
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        layer = path.relative_to(src).parts[0]
        if layer not in RANK:
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target in RANK and RANK[target] > RANK[layer]:
                faults.append(f"{path.relative_to(src)}: {layer} includes {target}/")
    # A source file is compiled by its own folder's library only.
    for path in sorted(src.rglob("*.cpp")):
        for target in re.findall(r'^\s*#\s*include\s+"([^"]+\.cpp)"', path.read_text(encoding="utf-8"), re.M):
            faults.append(f"{path.relative_to(src)}: includes the source file {target}")
    for fault in faults:
        print(fault)
    print(f"layers: {len(faults)} wrong-way includes")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
