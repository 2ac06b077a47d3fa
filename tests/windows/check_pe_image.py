#!/usr/bin/python3
"""Reads the Windows executable back and checks its image flags and resources:
icon group and icons, version block, manifest, subsystem, stack, address-space
and execution flags, minimum Windows version and the debug-information name.

    check_pe_image.py <windows build folder>

quenlith.exe is checked when the build made it; otherwise the probe program
that carries the same resources and link flags."""
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

import pefile

COLOUR = bytes.fromhex("F97316FF")
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
EN_US = 1033
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def resources(pe):
    """{type: {id: {lang: bytes}}}"""
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for r in t.directory.entries:
            for lang in r.directory.entries:
                d = lang.data.struct
                out.setdefault(t.id if t.id is not None else str(t.name), {}) \
                   .setdefault(r.id if r.id is not None else str(r.name), {})[lang.id] = \
                    pe.get_data(d.OffsetToData, d.Size)
    return out


def decode_png(data, what):
    """(width, height, colour type, interlace, pixel rows) of an 8-bit RGBA PNG."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{what}: not a PNG stream")
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour_type, _, _, interlace = ihdr
    check(depth == 8 and colour_type == 6 and interlace == 0,
          f"{what}: depth {depth}, colour type {colour_type}, interlace {interlace}")
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def check_icons(res):
    groups = res.get(RT_GROUP_ICON, {})
    check(list(groups) == [32512], f"icon groups {list(groups)} != [32512]")
    group = groups.get(32512, {})
    check(list(group) == [EN_US], f"icon group languages {list(group)}")
    data = group.get(EN_US, b"")
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    check((reserved, kind, count) == (0, 1, 6), f"group header {(reserved, kind, count)}")
    icons = res.get(RT_ICON, {})
    check(sorted(icons) == [1, 2, 3, 4, 5, 6], f"icon ids {sorted(icons)}")
    sizes = [32, 16, 24, 48, 64, 256]
    for i, size in enumerate(sizes):
        entry = data[6 + 14 * i:6 + 14 * (i + 1)]
        w, h, colours, res_byte, planes, bits, length, icon_id = struct.unpack("<BBBBHHIH", entry)
        dim = 0 if size == 256 else size
        check((w, h, colours, res_byte, planes, bits, icon_id) == (dim, dim, 0, 0, 1, 32, i + 1),
              f"group entry {i + 1}: {(w, h, colours, res_byte, planes, bits, icon_id)}")
        image = icons.get(i + 1, {})
        check(list(image) == [EN_US], f"icon {i + 1} languages {list(image)}")
        png = image.get(EN_US, b"")
        check(length == len(png), f"group entry {i + 1} byte count {length} != {len(png)}")
        width, height, rows = decode_png(png, f"icon {i + 1}")
        check((width, height) == (size, size), f"icon {i + 1} is {width}x{height}, not {size}")
        check(all(row == COLOUR * width for row in rows), f"icon {i + 1}: a pixel is not F97316FF")


def build_number(build):
    """The build's QUENLITH_BUILD_NUMBER (0 unless CI set one): the version
    block's fourth number, and a fourth part of its version strings when not 0."""
    cache = (build / "CMakeCache.txt").read_text(errors="replace")
    found = re.search(r"^QUENLITH_BUILD_NUMBER:STRING=(\d+)$", cache, re.M)
    return int(found.group(1)) if found else 0


def check_version(pe, res, build):
    versions = res.get(RT_VERSION, {})
    check(list(versions) == [1] and list(versions.get(1, {})) == [EN_US], f"version resources {versions.keys()}")
    f = pe.VS_FIXEDFILEINFO[0]
    fixed = (f.Signature, f.StrucVersion, f.FileVersionMS, f.FileVersionLS, f.ProductVersionMS,
             f.ProductVersionLS, f.FileFlagsMask, f.FileFlags, f.FileOS, f.FileType, f.FileSubtype,
             f.FileDateMS, f.FileDateLS)
    check(fixed == (0xFEEF04BD, 0x10000, 0x10000, build, 0x10000, build, 0x3F, 0, 0x40004, 1, 0, 0, 0),
          f"fixed version part {[hex(v) for v in fixed]}")
    strings, translations = None, None
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables = info.StringTable
            check(len(tables) == 1 and tables[0].LangID == b"000004b0",
                  f"string tables {[t.LangID for t in tables]}")
            strings = list(tables[0].entries.items())
        elif info.Key == b"VarFileInfo":
            translations = [v.entry for v in info.Var]
    text = b"1.0.0" + (b".%d" % build if build else b"")
    want = [(b"CompanyName", b"quenlith"), (b"FileDescription", b"Quenlith"), (b"FileVersion", text),
            (b"ProductName", b"Quenlith"), (b"ProductVersion", text)]
    check(strings == want, f"version strings {strings}")
    check([{k: v if isinstance(v, str) else v.decode() for k, v in t.items()} for t in translations or []]
          == [{b"Translation": "0x0000 0x04b0"}], f"translations {translations}")


def check_manifest(res):
    manifests = res.get(RT_MANIFEST, {})
    check(list(manifests) == [1] and list(manifests.get(1, {})) == [EN_US], f"manifests {manifests.keys()}")
    root = ET.fromstring(manifests.get(1, {}).get(EN_US, b"<x/>"))
    ns = "{urn:schemas-microsoft-com:asm.v1}"
    check(root.tag == ns + "assembly" and root.attrib == {"manifestVersion": "1.0"},
          f"manifest root {root.tag} {root.attrib}")
    path = [e.tag for e in root.iter()]
    check(path == [ns + t for t in ("assembly", "dependency", "dependentAssembly", "assemblyIdentity")],
          f"manifest elements {path}")
    identity = root.find(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
    check(identity is not None and identity.attrib == {
        "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"},
        f"manifest identity {identity.attrib if identity is not None else None}")


def check_image(pe):
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    check(fh.Machine == 0x8664 and oh.Magic == 0x20B, f"machine {fh.Machine:#x}, magic {oh.Magic:#x}")
    check(oh.Subsystem == 2, f"subsystem {oh.Subsystem} is not the Windows GUI")
    versions = (oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion,
                oh.MajorSubsystemVersion, oh.MinorSubsystemVersion)
    check(versions == (6, 0, 6, 0), f"OS and subsystem versions {versions}")
    check((oh.SizeOfStackReserve, oh.SizeOfStackCommit) == (1 << 20, 4096),
          f"stack {oh.SizeOfStackReserve} / {oh.SizeOfStackCommit}")
    flags = {"high-entropy ASLR": 0x20, "dynamic base": 0x40, "NX": 0x100, "terminal-server aware": 0x8000}
    for name, bit in flags.items():
        check(oh.DllCharacteristics & bit, f"image flag missing: {name}")
    pdbs = [d.entry.PdbFileName.rstrip(b"\0") for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])
            if d.struct.Type == 2 and d.entry is not None and hasattr(d.entry, "PdbFileName")]
    check(pdbs == [b"quenlith_desktop.pdb"], f"debug information names {pdbs}")


# Calls newer than the image's Windows 6.0 are looked up at run time, so the
# program still loads where they are missing; the program never loads its own
# icons or other resources (its window icon is made from compiled-in pixels).
NOT_IMPORTED = {b"GetDpiForWindow", b"AdjustWindowRectExForDpi", b"GetDpiForSystem", b"SetProcessDpiAwarenessContext",
                b"SetProcessDpiAwareness", b"GetDpiForMonitor", b"CoIncrementMTAUsage", b"RoGetActivationFactory",
                b"LoadIconW", b"LoadIconA", b"LoadImageW", b"LoadImageA", b"FindResourceW", b"FindResourceA",
                b"FindResourceExW", b"LoadResource"}


def check_imports(pe):
    imported = {f"{entry.dll.decode()}!{symbol.name.decode()}" for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
                for symbol in entry.imports if symbol.name and symbol.name in NOT_IMPORTED}
    check(not imported, f"imports that must be looked up at run time or never made: {sorted(imported)}")


# The program loads Microsoft's WebView2 loader from its own folder.
LOADER_EXPORTS = {b"CreateCoreWebView2EnvironmentWithOptions", b"GetAvailableCoreWebView2BrowserVersionString"}


def check_loader(folder):
    dll = folder / "WebView2Loader.dll"
    if not dll.exists():
        check(False, "WebView2Loader.dll is not beside quenlith.exe")
        return
    pe = pefile.PE(str(dll))
    check(pe.FILE_HEADER.Machine == 0x8664, f"WebView2Loader.dll machine {pe.FILE_HEADER.Machine:#x}")
    names = {e.name for e in getattr(pe, "DIRECTORY_ENTRY_EXPORT", None).symbols} if hasattr(
        pe, "DIRECTORY_ENTRY_EXPORT") else set()
    check(LOADER_EXPORTS <= names, f"WebView2Loader.dll exports {sorted(names)}")


def main():
    build = Path(sys.argv[1])
    exe = build / "src" / "quenlith.exe"
    if exe.exists():
        check_loader(exe.parent)
    else:
        exe = build / "tests" / "windows" / "quenlith_image_probe.exe"
    pe = pefile.PE(str(exe))
    if exe.name == "quenlith.exe":
        check_imports(pe)
    res = resources(pe)
    check(sorted(res) == [RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST], f"resource types {sorted(res)}")
    check_image(pe)
    check_icons(res)
    check_version(pe, res, build_number(build))
    check_manifest(res)
    if failures:
        print(f"{exe}:", *failures, sep="\n  ", file=sys.stderr)
        return 1
    print(f"{exe.name}: image flags, icon group, six icons, version block and manifest as required"
          + ("; no import of newer or resource-loading calls; WebView2Loader.dll beside it"
             if exe.name == "quenlith.exe" else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
