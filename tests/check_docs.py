#!/usr/bin/env python3
"""The admin texts against the release's plugin files.

packaging/qmm2.json.example must be strict JSON (what every JSON parser reads) with
"game" "WET", and each plugin path in it must end in a file the "Which file for my
server" table of the READMEs names. Every README (README.md, the tarballs' packed
packaging/README.in and the zip archives' packaging/README-windows.in) must open with
that table, naming each release file with its host, its system, its architecture and
its archive, and must number the QMM2 install steps of each system it covers, show
qmm2.json.example as that system's archive holds it, and show the console lines of a
load with the version. Each unpack command must be followed by going into the folder
the archive unpacks into. The Windows texts give cmd or PowerShell commands, never
shell ones, show both ways of checking a checksum and say what QMM2's "DLL load
failed" means.

Usage: check_docs.py SOURCE_DIR VERSION
"""
import json
import os
import re
import sys

# The release's plugin files: host and archive of each, the archive named for its
# system and architecture.
RELEASE = {
    "shalvek_qmm.so": ("QMM 1.x", "linux-i386"),
    "shalvek_qmm2_i386.so": ("QMM2", "linux-i386"),
    "shalvek_qmm2_x86_64.so": ("QMM2", "linux-x86_64"),
    "shalvek_qmm2_x86.dll": ("QMM2", "windows-x86"),
    "shalvek_qmm2_x64.dll": ("QMM2", "windows-x64"),
}
BITS = {"linux-i386": "32-bit", "linux-x86_64": "64-bit",
        "windows-x86": "32-bit", "windows-x64": "64-bit"}
ARCHIVE = r"shalvek-(?:<version>|@VERSION@)-(linux-i386|linux-x86_64|windows-x86|windows-x64)" \
          r"\.(?:tar\.gz|zip)"
TABLE = "Which file for my server"
LINUX_SECTIONS = ["Install on a server (QMM2)", "Upgrade (QMM2)", "Remove (QMM2)",
                  "Troubleshooting (QMM2)", "Install on a server (QMM 1.x)",
                  "Upgrade (QMM 1.x)", "Remove (QMM 1.x)"]
WINDOWS = " on Windows)"
WINDOWS_SECTIONS = ["Install on a server (QMM2 on Windows)", "Upgrade (QMM2 on Windows)",
                    "Remove (QMM2 on Windows)", "Troubleshooting (QMM2 on Windows)"]
# Each README, and the systems whose install it describes.
READMES = [("README.md", ("linux", "windows")),
           (os.path.join("packaging", "README.in"), ("linux",)),
           (os.path.join("packaging", "README-windows.in"), ("windows",))]
# What only a shell on Linux understands, never in a Windows section.
SHELL_COMMANDS = re.compile(r"^\s*(?:mv|cp|rm|ln|tar|sha256sum|ldd|mkdir -p) ", re.M)

failures = []


def fail(where, what):
    failures.append(f"{where}: {what}")


def sections(path):
    """[(title, body lines)] of a README: '## ' headings in Markdown, lines underlined
    with '-' in the packed text (its '=' title is left out)."""
    lines = open(path, encoding="utf-8").read().split("\n")
    found, title, body = [], None, []
    i = 0
    while i < len(lines):
        line = lines[i]
        if path.endswith(".md"):
            heading = line[3:] if line.startswith("## ") else None
        else:
            under = lines[i + 1] if i + 1 < len(lines) else ""
            heading = line if line.strip() and re.fullmatch(r"-{3,}", under) \
                and len(under) == len(line) else None
        if heading is not None:
            found.append((title, body))
            title, body = heading.strip(), []
            i += 2 if not path.endswith(".md") else 1
            continue
        body.append(line)
        i += 1
    found.append((title, body))
    return found


def check_json(path):
    """The plugin paths of qmm2.json.example, or [] when it does not hold."""
    def no_duplicates(pairs):
        keys = [k for k, _ in pairs]
        for k in keys:
            if keys.count(k) > 1:
                raise ValueError(f"key {k!r} twice")
        return dict(pairs)

    def no_constant(name):
        raise ValueError(f"{name} is not JSON")

    try:
        with open(path, encoding="utf-8") as f:
            config = json.load(f, object_pairs_hook=no_duplicates,
                               parse_constant=no_constant)
    except (OSError, ValueError) as e:
        fail(path, f"not strict JSON: {e}")
        return []
    if not isinstance(config, dict):
        fail(path, "not a JSON object")
        return []
    if config.get("game") != "WET":
        fail(path, f'"game" is {config.get("game")!r}, not "WET"')
    if config.get("mod") != "auto":
        fail(path, f'"mod" is {config.get("mod")!r}, not "auto"')
    plugins = config.get("plugins")
    if not isinstance(plugins, list) or not plugins \
            or not all(isinstance(p, str) for p in plugins):
        fail(path, '"plugins" is not a non-empty list of paths')
        return []
    for p in plugins:
        if p.startswith("/"):
            fail(path, f"plugin path {p} is not relative to the mod folder")
    return plugins


def check_readme(path, version, plugins, example, systems):
    found = sections(path)
    titles = [t for t, _ in found if t is not None]
    # README.md keeps its Quick start first; the packed ones open with the table.
    opening = ["Quick start", TABLE] if path.endswith(".md") else [TABLE]
    if titles[:len(opening)] != opening:
        fail(path, f"the first sections are {titles[:len(opening)]}, not {opening}")
    if not path.endswith(".md") and any(l.strip() for l in found[0][1][2:]):
        fail(path, f"text between the title and '{TABLE}'")
    wanted = (LINUX_SECTIONS if "linux" in systems else []) + \
        (WINDOWS_SECTIONS if "windows" in systems else [])
    for want in wanted:
        if want not in titles:
            fail(path, f"no section '{want}'")
    for title in titles:
        if title not in wanted and (title in LINUX_SECTIONS or title in WINDOWS_SECTIONS):
            fail(path, f"section '{title}', of a system this README leaves to another")
    body = {t: b for t, b in found}

    # The table: one row a release file, with its host, its system, its bits and its
    # archive.
    named = {}
    for row in body.get(TABLE, []):
        files = re.findall(r"\bshalvek_[a-z0-9_]+\.(?:so|dll)\b", row)
        # Rows: "|" in Markdown, indented in the packed text; the rest is prose.
        if not files or not (row.startswith("|") or row.startswith("    ")):
            continue
        archives = re.findall(ARCHIVE, row)
        if len(files) != 1 or len(archives) != 1:
            fail(path, f"table row without one file and one archive: {row.strip()}")
            continue
        file, archive = files[0], archives[0]
        named[file] = archive
        if file not in RELEASE:
            fail(path, f"table names {file}, which the release does not hold")
            continue
        host, want_archive = RELEASE[file]
        if archive != want_archive:
            fail(path, f"table puts {file} in the {archive} archive, not the {want_archive} one")
        system = "Windows" if want_archive.startswith("windows") else "Linux"
        if BITS[want_archive] not in row or host not in row or system not in row \
                or (host == "QMM2" and "QMM 1.x" in row):
            fail(path, f"table row of {file} does not say {BITS[want_archive]}, {system} "
                       f"and {host}")
    for file in RELEASE:
        if file not in named:
            fail(path, f"table does not name {file}")
    for p in plugins:
        if os.path.basename(p) not in named:
            fail(path, f"qmm2.json.example lists {p}, whose file the table does not name")

    # Each archive unpacks into a folder named like it, and the commands go there.
    lines = [l.strip() for _, b in found for l in b if l.strip()]
    for i, line in enumerate(lines):
        m = re.fullmatch(r"tar xzf (shalvek-\S+)\.tar\.gz", line) or \
            re.fullmatch(r"Expand-Archive (shalvek-\S+)\.zip -DestinationPath \.", line)
        if m and (i + 1 == len(lines) or lines[i + 1] != f"cd {m.group(1)}"):
            fail(path, f"'{line}' is not followed by 'cd {m.group(1)}', the folder it unpacks into")

    if "linux" in systems:
        check_install(path, body, "Install on a server (QMM2)", version, example, LINUX_SHOWN)
    if "windows" in systems:
        windows_example = example.replace("shalvek_qmm2_x86_64.so", "shalvek_qmm2_x64.dll")
        check_install(path, body, "Install on a server (QMM2 on Windows)", version,
                      windows_example, WINDOWS_SHOWN)
        check_windows(path, found)


# What each system's QMM2 install steps show, beside the load's console lines.
LINUX_SHOWN = ['qagame.mp.i386.so', 'qmm_qagame.mp.i386.so', 'qmm2.so',
               'qagame.mp.x86_64.so', 'qmm_qagame.mp.x86_64.so', 'qmm2_x86_64.so',
               'etmain', 'legacy', 'qmm2.json', '"game": "WET"', 'server.cfg.snippet',
               'qmmaddons/shalvek/shalvek_qmm2_i386.so',
               'qmmaddons/shalvek/shalvek_qmm2_x86_64.so']
WINDOWS_SHOWN = ['qagame_mp_x86.dll', 'qmm_qagame_mp_x86.dll', 'qmm2.dll',
                 'qagame_mp_x64.dll', 'qmm_qagame_mp_x64.dll', 'qmm2_x86_64.dll',
                 'etmain', 'legacy', 'qmm2.json', 'qmm2.log', 'mod folder only',
                 '"game": "WET"', 'server.cfg.snippet',
                 'qmmaddons/shalvek/shalvek_qmm2_x86.dll',
                 'qmmaddons/shalvek/shalvek_qmm2_x64.dll']


def check_install(path, body, title, version, example, shown):
    """The QMM2 install steps: numbered from 1 without a gap, and what they must show."""
    steps = body.get(title, [])
    numbers = [int(m.group(1)) for m in (re.match(r"(\d+)\. ", l) for l in steps) if m]
    if len(numbers) < 6 or numbers != list(range(1, len(numbers) + 1)):
        fail(path, f"'{title}' steps numbered {numbers}, not 1 to 6 or more")
    text = re.sub(r"\s+", " ", "\n".join(steps))
    v = version if path.endswith(".md") else "@VERSION@"
    for want in shown + ['(QMM) Attempting to load plugin "',
                         f'[shalvek] shalvek v{v} by Dravik', '(QMM) Plugin "',
                         '(QMM) Successfully loaded N plugin(s)', f' 1 - shalvek [{v}]']:
        if want not in text:
            fail(path, f"'{title}' steps do not show {want}")
    # qmm2.json.example as its archive holds it, whatever the indentation.
    dedented = [l.strip() for l in steps]
    want = [l.strip() for l in example.strip().split("\n")]
    if not any(dedented[i:i + len(want)] == want for i in range(len(dedented))):
        fail(path, f"'{title}' steps do not show qmm2.json.example as it is")


def check_windows(path, found):
    """The Windows sections: cmd or PowerShell, both checksum tools, and what QMM2's
    one message for every failed load means."""
    for title, body in found:
        if title in WINDOWS_SECTIONS:
            for m in SHELL_COMMANDS.finditer("\n".join(body)):
                fail(path, f"'{title}' gives a shell command: {m.group(0).strip()}")
    text = "\n".join(l for _, b in found for l in b)
    for want in ["certutil -hashfile ", " SHA256", "Get-FileHash"]:
        if want not in text:
            fail(path, f"does not show {want.strip()} for the Windows checksums")
    trouble = "\n".join(dict(found).get("Troubleshooting (QMM2 on Windows)", []))
    for want in ["DLL load failed for plugin: Success.", "not at the path",
                 "other architecture", "needs a DLL the server lacks"]:
        if want not in trouble:
            fail(path, f"'Troubleshooting (QMM2 on Windows)' does not say {want}")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_docs.py SOURCE_DIR VERSION")
    source, version = sys.argv[1], sys.argv[2]
    example_path = os.path.join(source, "packaging", "qmm2.json.example")
    plugins = check_json(example_path)
    try:
        example = open(example_path, encoding="utf-8").read()
    except OSError:
        example = ""
    for readme, systems in READMES:
        path = os.path.join(source, readme)
        if not os.path.isfile(path):
            fail(path, "no such file")
            continue
        check_readme(path, version, plugins, example, systems)
    readme = os.path.join(source, "README.md")
    if os.path.isfile(readme) and "make demo-windows" not in open(readme, encoding="utf-8").read():
        fail(readme, "does not name make demo-windows")
    for f in failures:
        print(f"check_docs: {f}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print("check_docs: ok")


main()
