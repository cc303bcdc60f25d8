#!/usr/bin/env python3
"""The admin texts against the release's plugin files.

packaging/qmm2.json.example must be strict JSON (what every JSON parser reads) with
"game" "WET", and each plugin path in it must end in a file the "Which file for my
server" table of the READMEs names. Both READMEs (README.md and the packed
packaging/README.in) must open with that table, naming each release file with its
host, its architecture and its tarball, and must number the QMM2 install steps, show
qmm2.json.example as it is, and show the console lines of a load with the version.

Usage: check_docs.py SOURCE_DIR VERSION
"""
import json
import os
import re
import sys

# The release's plugin files: host and tarball architecture of each.
RELEASE = {
    "shalvek_qmm.so": ("QMM 1.x", "i386"),
    "shalvek_qmm2_i386.so": ("QMM2", "i386"),
    "shalvek_qmm2_x86_64.so": ("QMM2", "x86_64"),
}
BITS = {"i386": "32-bit", "x86_64": "64-bit"}
TABLE = "Which file for my server"
SECTIONS = ["Install on a server (QMM2)", "Upgrade (QMM2)", "Remove (QMM2)",
            "Troubleshooting (QMM2)", "Install on a server (QMM 1.x)",
            "Upgrade (QMM 1.x)", "Remove (QMM 1.x)"]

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


def check_readme(path, version, plugins, example):
    found = sections(path)
    titles = [t for t, _ in found if t is not None]
    # README.md keeps its Quick start first; the packed one opens with the table.
    opening = ["Quick start", TABLE] if path.endswith(".md") else [TABLE]
    if titles[:len(opening)] != opening:
        fail(path, f"the first sections are {titles[:len(opening)]}, not {opening}")
    if not path.endswith(".md") and any(l.strip() for l in found[0][1][2:]):
        fail(path, f"text between the title and '{TABLE}'")
    for want in SECTIONS:
        if want not in titles:
            fail(path, f"no section '{want}'")
    body = {t: b for t, b in found}

    # The table: one row a release file, with its host, its bits and its tarball.
    named = {}
    for row in body.get(TABLE, []):
        files = re.findall(r"\bshalvek_[a-z0-9_]+\.so\b", row)
        if not files:
            continue
        tarballs = re.findall(r"shalvek-(?:<version>|@VERSION@)-linux-(i386|x86_64)\.tar\.gz",
                              row)
        if len(files) != 1 or len(tarballs) != 1:
            fail(path, f"table row without one file and one tarball: {row.strip()}")
            continue
        file, arch = files[0], tarballs[0]
        named[file] = arch
        if file not in RELEASE:
            fail(path, f"table names {file}, which the release does not hold")
            continue
        host, want_arch = RELEASE[file]
        if arch != want_arch:
            fail(path, f"table puts {file} in the {arch} tarball, not the {want_arch} one")
        if BITS[want_arch] not in row or host not in row \
                or (host == "QMM2" and "QMM 1.x" in row):
            fail(path, f"table row of {file} does not say {BITS[want_arch]} and {host}")
    for file in RELEASE:
        if file not in named:
            fail(path, f"table does not name {file}")
    for p in plugins:
        if os.path.basename(p) not in named:
            fail(path, f"qmm2.json.example lists {p}, whose file the table does not name")

    # Each archive unpacks into a folder named like it, and the commands go there.
    lines = [l.strip() for _, b in found for l in b if l.strip()]
    for i, line in enumerate(lines):
        m = re.fullmatch(r"tar xzf (shalvek-\S+)\.tar\.gz", line)
        if m and (i + 1 == len(lines) or lines[i + 1] != f"cd {m.group(1)}"):
            fail(path, f"'{line}' is not followed by 'cd {m.group(1)}', the folder it unpacks into")

    # The QMM2 install steps: numbered from 1 without a gap, and what they must show.
    steps = body.get("Install on a server (QMM2)", [])
    numbers = [int(m.group(1)) for m in (re.match(r"(\d+)\. ", l) for l in steps) if m]
    if len(numbers) < 6 or numbers != list(range(1, len(numbers) + 1)):
        fail(path, f"QMM2 install steps numbered {numbers}, not 1 to 6 or more")
    text = "\n".join(steps)
    shown = version if path.endswith(".md") else "@VERSION@"
    for want in ['qagame.mp.i386.so', 'qmm_qagame.mp.i386.so', 'qmm2.so',
                 'qagame.mp.x86_64.so', 'qmm_qagame.mp.x86_64.so', 'qmm2_x86_64.so',
                 'etmain', 'legacy', 'qmm2.json', '"game": "WET"', 'server.cfg.snippet',
                 'qmmaddons/shalvek/shalvek_qmm2_i386.so',
                 'qmmaddons/shalvek/shalvek_qmm2_x86_64.so',
                 '(QMM) Attempting to load plugin "',
                 f'[shalvek] shalvek v{shown} by Dravik', '(QMM) Plugin "',
                 '(QMM) Successfully loaded N plugin(s)', f' 1 - shalvek [{shown}]']:
        if want not in text:
            fail(path, f"QMM2 install steps do not show {want}")
    # qmm2.json.example as it is, whatever the indentation.
    dedented = [l.strip() for l in steps]
    want = [l.strip() for l in example.strip().split("\n")]
    if not any(dedented[i:i + len(want)] == want for i in range(len(dedented))):
        fail(path, "QMM2 install steps do not show qmm2.json.example as it is")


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
    for readme in ("README.md", os.path.join("packaging", "README.in")):
        path = os.path.join(source, readme)
        if not os.path.isfile(path):
            fail(path, "no such file")
            continue
        check_readme(path, version, plugins, example)
    for f in failures:
        print(f"check_docs: {f}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print("check_docs: ok")


main()
