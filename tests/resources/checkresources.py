#!/usr/bin/env python3
"""Reads the resources back out of a built Korvani .exe with wrestool and checks every value:
the six icon images and their group, the version information and the manifest. Also reads its
import table: it must import nothing that Windows 7 lacks, so that it starts there, and only
libraries of Windows' own system folder, so that it runs with nothing beside it (no C++ runtime
such as vcruntime140.dll or libstdc++-6.dll).

    checkresources.py EXE ICO
    checkresources.py --imports EXE...

EXE is the executable, ICO the icon file whose images it must carry; with --imports only the
import tables of the executables are checked, which needs no wrestool. Prints each mismatch and
exits with 1 when there is any, 0 when everything matches.
"""

import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

ENGLISH_US = 0x0409
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

# Directory width and height of the six images in their order; 0 stands for 256.
ICON_SIDES = [0, 128, 64, 48, 32, 16]

VERSION_STRINGS = [
    ("Comments", ""),
    ("CompanyName", ""),
    ("FileDescription",
     "Löscht in einer Textdateien Zeilen in denen ein bestimmter Text vorhanden ist."),
    ("FileVersion", "1.0.0.2"),
    ("InternalName", ""),
    ("LegalCopyright", "© The Korvani authors 2026, korvani@example.org"),
    ("LegalTrademarks", ""),
    ("OriginalFilename", ""),
    ("ProductName", ""),
    ("ProductVersion", "1.0.0.0"),
]

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
SMI_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SMI_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"

# Awareness of each monitor's resolution: Windows 10 1703 and later read dpiAwareness and take
# the first value they know (PerMonitorV2, else PerMonitor); Windows 8.1 and older read only
# dpiAware, where "true/pm" is per monitor on 8.1 and system-wide on 7.
WINDOWS_SETTINGS = [
    (SMI_2005 + "dpiAware", "true/pm"),
    (SMI_2016 + "dpiAwareness", "PerMonitorV2, PerMonitor"),
]

# What Windows 7 lacks among what a window that follows its monitor's resolution would call. The
# program looks these up at run time; an import of any of them keeps it from starting there.
LATER_THAN_WINDOWS_7 = {
    "AdjustWindowRectExForDpi", "AreDpiAwarenessContextsEqual", "EnableNonClientDpiScaling",
    "GetAwarenessFromDpiAwarenessContext", "GetDpiForMonitor", "GetDpiForSystem",
    "GetDpiForWindow", "GetProcessDpiAwareness", "GetSystemMetricsForDpi",
    "GetThreadDpiAwarenessContext", "GetWindowDpiAwarenessContext", "SetDialogControlDpiChangeBehavior",
    "SetDialogDpiChangeBehavior", "SetProcessDpiAwareness", "SetProcessDpiAwarenessContext",
    "SetThreadDpiAwarenessContext", "SystemParametersInfoForDpi",
}
LIBRARIES_LATER_THAN_WINDOWS_7 = {"shcore.dll"}
# Libraries that every Windows since 7 keeps in its system folder. msvcrt.dll, the system's own C
# library, is one of them; the runtimes of the compilers are not.
SYSTEM_LIBRARIES = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
    "ntdll.dll", "ole32.dll", "oleacc.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "uxtheme.dll", "version.dll",
}

failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)
    return condition


def listing(exe):
    """(type, name, language) of every resource, types and numeric names as ints."""
    out = subprocess.run(["wrestool", "-l", exe], check=True, capture_output=True,
                         text=True).stdout
    entries = []
    for line in out.splitlines():
        found = re.match(r"--type=(\S+) --name=(\S+) --language=(\d+)", line)
        if not found:
            continue
        kind, name, language = found.groups()
        name = name.strip("'")
        entries.append((int(kind), int(name) if name.isdigit() else name, int(language)))
    return entries


def extract(exe, kind, name):
    """The bytes of one resource; empty, with a failure noted, when it is missing."""
    data = subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", f"--name={name}", exe],
                          capture_output=True).stdout
    expect(len(data) > 0, f"resource type {kind} name {name!r} is missing")
    return data


def ico_images(path):
    """The directory entries and image bytes of an .ico file."""
    data = open(path, "rb").read()
    _, _, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for i in range(count):
        width, height, colours, reserved, planes, bits, size, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * i)
        images.append({"width": width, "height": height, "size": size,
                       "bytes": data[offset:offset + size]})
    return images


def check_listing(entries):
    expected = sorted([(RT_ICON, i, ENGLISH_US) for i in range(1, 7)] +
                      [(RT_GROUP_ICON, "MAINICON", ENGLISH_US), (RT_VERSION, 1, ENGLISH_US),
                       (RT_MANIFEST, 1, ENGLISH_US)], key=str)
    expect(sorted(entries, key=str) == expected,
           f"resources are {sorted(entries, key=str)}, expected {expected}")


def check_icons(exe, images):
    expect(len(images) == 6, f"the icon file holds {len(images)} images, not 6")
    group = extract(exe, RT_GROUP_ICON, "MAINICON")
    if not group:
        return
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    expect((reserved, kind, count) == (0, 1, 6),
           f"icon group header is {(reserved, kind, count)}, expected (0, 1, 6)")
    expect(len(group) == 6 + 14 * count, f"icon group is {len(group)} bytes for {count} entries")
    for i in range(min(count, len(images), len(ICON_SIDES))):
        width, height, colours, zero, planes, bits, size, ident = struct.unpack_from(
            "<BBBBHHIH", group, 6 + 14 * i)
        where = f"icon group entry {i + 1}"
        expect((width, height) == (ICON_SIDES[i], ICON_SIDES[i]),
               f"{where}: {width}x{height}, expected side {ICON_SIDES[i]}")
        expect((colours, zero, planes, bits) == (0, 0, 1, 32),
               f"{where}: colours/reserved/planes/bits {(colours, zero, planes, bits)}, "
               "expected (0, 0, 1, 32)")
        expect(size == images[i]["size"],
               f"{where}: {size} bytes, the icon file's image has {images[i]['size']}")
        expect(ident == i + 1, f"{where}: image id {ident}, expected {i + 1}")
        image = extract(exe, RT_ICON, i + 1)
        expect(image == images[i]["bytes"],
               f"icon {i + 1} ({len(image)} bytes) differs from the icon file's image {i + 1}")


def version_node(data, at):
    """One node of the version tree: (key, value type, value bytes, children, end offset)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_at = at + 6
    key_end = key_at
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_at:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if value_type == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child_at = (value_at + value_size + 3) & ~3
    while child_at < end:
        child = version_node(data, child_at)
        children.append(child)
        child_at = (child[4] + 3) & ~3
    return key, value_type, value, children, end


def text_of(value):
    return value.decode("utf-16-le").rstrip("\0")


def check_version(exe):
    data = extract(exe, RT_VERSION, 1)
    if not data:
        return
    key, _, fixed, children, _ = version_node(data, 0)
    expect(key == "VS_VERSION_INFO", f"version root is {key!r}")
    if expect(len(fixed) == 52, f"fixed version part is {len(fixed)} bytes, not 52"):
        fields = struct.unpack("<13I", fixed)
        expect(fields[0] == 0xFEEF04BD, f"fixed part signature {fields[0]:#x}")
        expect(fields[2:4] == (0x00010000, 0x00000002),
               f"file version words {fields[2]:#010x} {fields[3]:#010x}, expected 1.0.0.2")
        expect(fields[4:6] == (0x00010000, 0x00000000),
               f"product version words {fields[4]:#010x} {fields[5]:#010x}, expected 1.0.0.0")
        names = ["flags mask", "flags", "operating system", "file type", "file subtype",
                 "date (high)", "date (low)"]
        for name, field in zip(names, fields[6:]):
            expect(field == 0, f"fixed part {name} is {field:#x}, not 0")
    blocks = {child[0]: child for child in children}
    expect([child[0] for child in children] == ["StringFileInfo", "VarFileInfo"],
           f"version blocks are {[child[0] for child in children]}")
    if "StringFileInfo" in blocks:
        tables = blocks["StringFileInfo"][3]
        expect([table[0] for table in tables] == ["040704E4"],
               f"string tables are {[table[0] for table in tables]}, expected ['040704E4']")
        if tables:
            strings = [(entry[0], text_of(entry[2])) for entry in tables[0][3]]
            expect(strings == VERSION_STRINGS,
                   f"version strings are {strings}, expected {VERSION_STRINGS}")
            for entry in tables[0][3]:
                expect(entry[1] == 1, f"version string {entry[0]!r} is not stored as text")
    if "VarFileInfo" in blocks:
        variables = [(var[0], var[2]) for var in blocks["VarFileInfo"][3]]
        expected = [("Translation", struct.pack("<HH", 0x0407, 1252))]
        expect(variables == expected, f"VarFileInfo holds {variables}, expected {expected}")


def attributes(element):
    return dict(element.attrib) if element is not None else None


def check_manifest(exe):
    data = extract(exe, RT_MANIFEST, 1)
    if not data:
        return
    declaration = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    expect(data.startswith(declaration),
           f"manifest starts with {data[:60]!r}, expected the UTF-8 standalone declaration")
    try:
        data.decode("utf-8")
        root = ElementTree.fromstring(data)
    except (UnicodeDecodeError, ElementTree.ParseError) as error:
        failures.append(f"manifest is not well-formed UTF-8 XML: {error}")
        return
    expect(root.tag == ASM_V1 + "assembly", f"manifest root is {root.tag}")
    expect(attributes(root) == {"manifestVersion": "1.0"},
           f"assembly attributes {attributes(root)}")
    identity = root.find(ASM_V1 + "assemblyIdentity")
    expect(attributes(identity) == {"version": "1.0.0.0", "processorArchitecture": "*",
                                    "name": "CompanyName.ProductName.YourApp", "type": "win32"},
           f"assembly identity {attributes(identity)}")
    description = root.find(ASM_V1 + "description")
    expect(description is not None and description.text == "Your application description here.",
           "description is "
           f"{description.text if description is not None else None!r}")
    dependencies = root.findall(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/"
                                f"{ASM_V1}assemblyIdentity")
    expected_dependency = {"type": "win32", "name": "Microsoft.Windows.Common-Controls",
                           "version": "6.0.0.0", "processorArchitecture": "*",
                           "publicKeyToken": "6595b64144ccf1df", "language": "*"}
    expect([attributes(d) for d in dependencies] == [expected_dependency],
           f"dependencies {[attributes(d) for d in dependencies]}")
    levels = root.findall(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                          f"{ASM_V3}requestedExecutionLevel")
    expect([attributes(level) for level in levels] ==
           [{"level": "asInvoker", "uiAccess": "false"}],
           f"requested execution levels {[attributes(level) for level in levels]}")
    applications = root.findall(ASM_V3 + "application")
    expect(len(applications) == 1, f"manifest holds {len(applications)} application elements")
    settings = [(setting.tag, (setting.text or "").strip()) for setting in
                root.findall(f"{ASM_V3}application/{ASM_V3}windowsSettings/*")]
    expect(settings == WINDOWS_SETTINGS,
           f"windows settings {settings}, expected {WINDOWS_SETTINGS}")


def imports(exe):
    """{library (lower case): [function names]} of the executable's import table."""
    data = open(exe, "rb").read()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if not expect(data[header:header + 4] == b"PE\0\0", f"{exe} is no PE executable"):
        return {}
    sections, optional_size = struct.unpack_from("<H12xH", data, header + 6)
    optional = header + 24
    wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
    import_rva = struct.unpack_from("<I", data, optional + (120 if wide else 104))[0]
    spans = []
    for i in range(sections):
        virtual_size, address, raw_size, raw_at = struct.unpack_from(
            "<IIII", data, optional + optional_size + 40 * i + 8)
        spans.append((address, max(virtual_size, raw_size), raw_at))

    def offset(rva):
        for address, size, raw_at in spans:
            if address <= rva < address + size:
                return rva - address + raw_at
        raise ValueError(f"address {rva:#x} lies in no section")

    def name_at(rva):
        at = offset(rva)
        return data[at:data.index(b"\0", at)].decode("ascii")

    thunk_format, by_ordinal = ("<Q", 1 << 63) if wide else ("<I", 1 << 31)
    table = {}
    descriptor = offset(import_rva)
    while True:
        lookup, _, _, name_rva, bound = struct.unpack_from("<IIIII", data, descriptor)
        if name_rva == 0:
            return table
        names = table.setdefault(name_at(name_rva).lower(), [])
        thunk = offset(lookup or bound)
        while (entry := struct.unpack_from(thunk_format, data, thunk)[0]) != 0:
            if not entry & by_ordinal:
                names.append(name_at((entry & 0x7FFFFFFF) + 2))  # after the 2-byte hint
            thunk += struct.calcsize(thunk_format)
        descriptor += 20


def check_imports(exe):
    table = imports(exe)
    expect("user32.dll" in table or "kernel32.dll" in table,
           f"the import table names only {sorted(table)}")
    foreign = sorted(set(table) - SYSTEM_LIBRARIES)
    expect(not foreign, f"imports {foreign}, which must then travel beside it")
    later = sorted(set(table) & LIBRARIES_LATER_THAN_WINDOWS_7)
    expect(not later, f"imports {later}, which Windows 7 lacks")
    for library, names in sorted(table.items()):
        later = sorted(set(names) & LATER_THAN_WINDOWS_7)
        expect(not later, f"imports {later} from {library}, which Windows 7 lacks")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--imports":
        for exe in sys.argv[2:]:
            before = len(failures)
            check_imports(exe)
            for failure in failures[before:]:
                print(f"{exe}: {failure}")
            if len(failures) == before:
                print(f"{exe}: imports only system libraries that Windows 7 has")
        return 1 if failures else 0
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 64
    exe, ico = sys.argv[1:]
    check_listing(listing(exe))
    check_icons(exe, ico_images(ico))
    check_version(exe)
    check_manifest(exe)
    check_imports(exe)
    for failure in failures:
        print(f"{exe}: {failure}")
    if not failures:
        print(f"{exe}: icon group, version information, manifest and imports as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
