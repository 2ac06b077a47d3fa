#!/usr/bin/python3
"""Fails when the tree's layering is broken.

Layers, lowest first; a file may include its own layer and those below it,
whether it names the header in quotes or in angle brackets. The web process
module (webview/gtk/web_process) belongs to the web view.

The libraries in src/CMakeLists.txt follow the same order: a library links
only libraries of its own or lower layers, links none whose headers its files
never include, and reaches (directly or through what it links) every library
whose headers it includes.
"""
import pathlib
import re
import sys

LAYERS = ["base", "packaging", "url", "permissions", "platform", "host", "policy", "services", "context", "webview",
          "shell"]
RANK = {name: i for i, name in enumerate(LAYERS)}
# base and the generated icon data are plain data with no includes of ours.
RANK["packaging"] = RANK["base"]
INCLUDE = re.compile(r'^\s*#\s*include\s+[<"]([^>"]+)[>"]', re.M)
# Folders of interface headers with one implementation per target: their
# files count as those libraries' own.
INTERFACES = {"platform": {"quenlith_platform"}, "webview": {"quenlith_webview_gtk", "quenlith_webview_win32"}}
LIBRARY = re.compile(r'quenlith_library\(\s*(\w+)\s+DIR\s+(\S+)\s+DEPS\s+([^)]*)\)')


def in_tree(src, target):
    """The folder (relative to src) of an included in-tree header, or None."""
    path = src / target
    return path.parent.relative_to(src).as_posix() if path.is_file() else None


def layer_of(folder):
    return folder.split("/")[0]


def check_includes(src, faults):
    uses = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.parent.relative_to(src).as_posix()
        layer = layer_of(folder)
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target.endswith(".cpp"):
                # A source file is compiled by its own folder's library only.
                faults.append(f"{path.relative_to(src)}: includes the source file {target}")
                continue
            included = in_tree(src, target)
            if included is None:
                continue
            uses.setdefault(folder, set()).add(included)
            if layer in RANK and layer_of(included) in RANK and RANK[layer_of(included)] > RANK[layer]:
                faults.append(f"{path.relative_to(src)}: {layer} includes {target}")
    return uses


def check_links(src, uses, faults):
    text = (src / "CMakeLists.txt").read_text(encoding="utf-8")
    platform_dirs = sorted(p.name for p in (src / "platform").iterdir() if p.is_dir() and p.name != "windows")
    libraries = {}   # name -> (folders, deps)
    for name, folder, deps in LIBRARY.findall(text):
        folders = ([f"platform/{d}" for d in platform_dirs] if "${QUENLITH_PLATFORM}" in folder else [folder])
        libraries[f"quenlith_{name}"] = (folders, [d for d in deps.split() if d.startswith("quenlith_")])
    owner = {folder: set(libs) for folder, libs in INTERFACES.items()}
    for name, (folders, _) in libraries.items():
        for folder in folders:
            owner[folder] = {name}
        for folder, libs in INTERFACES.items():
            if name in libs:
                folders.append(folder)

    def libraries_of(folder):
        """The libraries that provide a folder's headers."""
        probe = folder
        while probe and probe not in owner:
            probe = probe.rpartition("/")[0]
        return owner.get(probe, set())

    def reach(name, seen=None):
        seen = set() if seen is None else seen
        for dep in libraries.get(name, ((), ()))[1]:
            if dep not in seen:
                seen.add(dep)
                reach(dep, seen)
        return seen

    for name, (folders, deps) in sorted(libraries.items()):
        needed = []   # per included folder: the libraries that can provide it
        for folder in folders:
            for used_folder in uses.get(folder, ()):
                libs = libraries_of(used_folder) - {name}
                if libs and name not in libraries_of(used_folder):
                    needed.append(libs)
        layer = layer_of(folders[0])
        reached = reach(name)
        for dep in deps:
            if dep not in libraries:
                continue
            dep_layer = layer_of(libraries[dep][0][0])
            if dep_layer in RANK and layer in RANK and RANK[dep_layer] > RANK[layer]:
                faults.append(f"CMakeLists.txt: {name} links {dep}, a higher layer")
            if not any(dep in libs for libs in needed):
                faults.append(f"CMakeLists.txt: {name} links {dep} but includes none of its headers")
        for libs in needed:
            if not libs & reached:
                faults.append(f"CMakeLists.txt: {name} includes headers of {' or '.join(sorted(libs))} "
                              "without linking it")


def main(src):
    faults = []
    uses = check_includes(src, faults)
    check_links(src, uses, faults)
    for fault in faults:
        print(fault)
    print(f"layers: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
