#!/usr/bin/python3
"""Compares the WinRT interfaces declared in src/platform/win32/winrt_toast_abi.h
with the Windows SDK's headers: for every interface declared there, its base,
its interface id and its method names slot by slot; and the runtime class
names it activates. A parameterised interface (an event handler), which the
SDK declares as a template specialisation, is named by a "// SDK: <name>"
line above our declaration and read from that specialisation and its C
vtable.

    check_winrt_abi.py <windows build folder> [<abi header>]

The SDK is the one the windows preset's configure step restored into
<windows build folder>/_sdks/packages (the newest, when there are several)."""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SDK_FILES = ("windows.ui.notifications.h", "windows.data.xml.dom.h")
VIRTUAL = re.compile(r"^[ \t]*virtual\b.*$", re.M)
METHOD = re.compile(r"virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\(")


def version_key(path):
    return [int(part) if part.isdigit() else part for part in path.name.split(".")]


def find_sdk_winrt(build):
    packages = build / "_sdks" / "packages" / "microsoft.windows.sdk.cpp"
    folders = [f for f in packages.glob("*/c/Include/*/winrt")
               if all((f / name).is_file() for name in SDK_FILES)]
    if not folders:
        return None
    return max(folders, key=lambda f: (version_key(f.parents[3]), version_key(f.parent)))


def read_ours(text):
    """{name: (base, iid, [methods])}, [runtime class names] and problems, from our header."""
    interfaces, problems = {}, []
    read_virtuals = 0
    for match in re.finditer(r"^(?://\s*SDK:\s*(\w+)\n)?struct\s+(\w+)\s*:\s*(?:public\s+)?(\w+)\s*\{\n(.*?)^\};",
                             text, re.S | re.M):
        sdk_name, name, base, body = match.groups()
        iids = re.findall(r'kIid\s*=\s*Iid\("([0-9A-Fa-f-]{36})"\)', body)
        virtual_lines = VIRTUAL.findall(body)
        read_virtuals += len(virtual_lines)
        methods = [m.group(1) for line in virtual_lines if (m := METHOD.search(line))]
        if len(methods) != len(virtual_lines):
            problems.append(f"{name}: a virtual declaration this check cannot read")
        if len(iids) != 1:
            problems.append(f"{name}: {len(iids)} interface ids")
            continue
        interfaces[name] = (base, iids[0].lower(), methods, sdk_name)
    if read_virtuals != len(VIRTUAL.findall(text)):
        problems.append("virtual declarations outside the interfaces this check reads "
                        "(write each as `struct Name : public Base {` ... `};`)")
    classes = re.findall(r'inline\s+constexpr\s+wchar_t\s+\w+\[\]\s*=\s*L"([\w.]+)"', text)
    return interfaces, classes, problems


def read_sdk(texts):
    """{name: [(file, base, iid, [methods])]} from the MIDL output's C++ part."""
    found = {}
    pattern = re.compile(r'MIDL_INTERFACE\("([0-9A-Fa-f-]{36})"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*'
                         r'\{\s*public:(.*?)\n\s*\};', re.S)
    for file, text in texts.items():
        for match in pattern.finditer(text):
            iid, name, base, body = match.groups()
            found.setdefault(name, []).append((file, base, iid.lower(), METHOD.findall(body)))
    return found


def read_sdk_parameterised(texts, mangled):
    """(file, base, iid, [methods]) of a parameterised interface, or None."""
    for file, text in texts.items():
        typedef = re.search(r"typedef\s+(ITypedEventHandler<.*?>)\s+" + re.escape(mangled) + r"_t;", text)
        vtbl = re.search(r"typedef struct " + re.escape(mangled) + r"Vtbl\s*\{(.*?)\}\s*" + re.escape(mangled) + "Vtbl;",
                         text, re.S)
        if not typedef or not vtbl:
            continue
        uuid = re.search(r'struct __declspec\(uuid\("([0-9A-Fa-f-]{36})"\)\)\s*' + re.escape(typedef.group(1)) + r"\s*:",
                         text)
        if not uuid:
            continue
        slots = re.findall(r"\(STDMETHODCALLTYPE\*\s*(\w+)\)", vtbl.group(1))
        if slots[:3] != ["QueryInterface", "AddRef", "Release"]:
            continue
        base = "IInspectable" if slots[3:6] == ["GetIids", "GetRuntimeClassName", "GetTrustLevel"] else "IUnknown"
        return file, base, uuid.group(1).lower(), slots[6:] if base == "IInspectable" else slots[3:]
    return None


def compare(ours, sdk, texts):
    problems = []
    for name, (base, iid, methods, sdk_name) in ours.items():
        if sdk_name:
            found = read_sdk_parameterised(texts, sdk_name)
            matches = [found] if found else []
            name = f"{name} = {sdk_name}"
        else:
            matches = sdk.get(name, [])
        if len(matches) != 1:
            problems.append(f"{name}: declared {len(matches)} times in the SDK's headers, expected once")
            continue
        file, sdk_base, sdk_iid, sdk_methods = matches[0]
        where = f"{name} ({file})"
        if base != sdk_base:
            problems.append(f"{where}: derives from {base}, the SDK's from {sdk_base}")
        if iid != sdk_iid:
            problems.append(f"{where}: interface id {iid}, the SDK's is {sdk_iid}")
        for slot in range(max(len(methods), len(sdk_methods))):
            mine = methods[slot] if slot < len(methods) else "(none)"
            theirs = sdk_methods[slot] if slot < len(sdk_methods) else "(none)"
            if mine != theirs:
                problems.append(f"{where}: method {slot + 1} after IInspectable's is {mine}, the SDK's {theirs}")
    return problems


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    build = Path(sys.argv[1])
    header = Path(sys.argv[2]) if len(sys.argv) == 3 else ROOT / "src" / "platform" / "win32" / "winrt_toast_abi.h"
    winrt = find_sdk_winrt(build)
    if winrt is None:
        print(f"no Windows SDK headers ({', '.join(SDK_FILES)}) under {build}/_sdks/packages: "
              "configure the windows preset first", file=sys.stderr)
        return 1
    texts = {name: (winrt / name).read_text(encoding="utf-8", errors="replace") for name in SDK_FILES}

    ours, classes, problems = read_ours(header.read_text(encoding="utf-8"))
    if not ours:
        problems.append("no interface declarations found")
    sdk = read_sdk(texts)
    problems += compare(ours, sdk, texts)
    for name in classes:
        runtime_class = re.compile(r'RuntimeClass_' + name.replace(".", "_") + r'\[\]\s*=\s*L"' + re.escape(name) + '"')
        if not any(runtime_class.search(text) for text in texts.values()):
            problems.append(f"runtime class {name} is not in the SDK's headers")

    if problems:
        print(f"{header} against {winrt}:", *problems, sep="\n  ", file=sys.stderr)
        return 1
    slots = sum(len(methods) for _, _, methods, _ in ours.values())
    print(f"{header.name}: {len(ours)} interfaces ({slots} methods) and {len(classes)} runtime classes "
          f"match {winrt.parent.name} ({winrt.parents[3].name})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
