#!/usr/bin/env python3
"""What the plugin costs a server per event, as one table (`make bench`).

For each artefact of each build directory given (the i386 preset's QMM 1.x and QMM2
plugins, the x86_64 preset's QMM2 plugin), with SHALVEK_PLUGIN naming the artefact, runs:
  - bench/shalvek-count under `valgrind --tool=callgrind`: each case is sent a fixed
    number of times between a zeroing and a dump of the statistics. The plugin's own
    instructions per event are the inclusive cost of its QMM_vmMain less the inclusive
    cost of every call it makes back into the host (engine call entry, formatter,
    setting reader), divided by the number of sends. Instruction counts repeat exactly
    from run to run; times do not.
  - bench/shalvek-bench (Google Benchmark): the median CPU time per event over
    repetitions, for the plugin and for the pass-through plugin of the same host in the
    same run. Both include the stand-in host's own work for the event (recording its
    trace), which is why the pass-through ratio, not the bare time, says what the plugin
    adds.

The targets: QMM 1.x's and 64-bit QMM2's rows each hold the five targets the counting
driver lists; 32-bit QMM2's rows hold each event within 5 % of QMM 1.x's count for the
same event, since the guards behind both front-ends are the same. The info-string rows
(that unit alone) are measured once, in the first build.

Exit status 0 when every target holds, 1 when one is over, 2 when a tool fails or its
output cannot be read.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

MEASURED = ("QMM_vmMain", "shalvek_bench_lookups", "shalvek_bench_find", "shalvek_bench_sets")


def die(message):
    print(f"bench: {message}", file=sys.stderr)
    sys.exit(2)


def run(command, what, **kwargs):
    try:
        done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    except OSError as error:
        die(f"{command[0]}: cannot run: {error}")
    if done.returncode != 0:
        sys.stderr.write(done.stdout + done.stderr)
        die(f"{what} failed (exit status {done.returncode})")
    return done.stdout


def list_cases(count_exe):
    cases = []
    for number, line in enumerate(run([count_exe, "--list"], "shalvek-count --list").splitlines(), 1):
        fields = line.split("\t")
        if len(fields) != 4 or not fields[1].isdigit():
            die(f"shalvek-count --list, line {number}: expected ID TARGET KIND LABEL, got {line!r}")
        cases.append({"id": fields[0], "target": int(fields[1]), "kind": fields[2], "label": fields[3]})
    if not cases:
        die("shalvek-count --list printed no case")
    return cases


def parse_dump(path, driver):
    """(trigger, sends, plugin instructions) of one callgrind dump.

    Call targets are written relative to the previous call: a cfn= line names the callee,
    in the object of a preceding cob= line or else in the caller's own object, and a
    calls= line without a new cfn= repeats the previous callee.
    """
    trigger = None
    ob = fn = None
    pending_cob = None
    callee = None  # (object, function)
    calls = None
    entry = entry_calls = callbacks = 0
    entry_object = None
    edges = []  # (caller object, callee object, inclusive cost)
    with open(path, encoding="utf-8", errors="replace") as dump:
        for number, line in enumerate(dump, 1):
            line = line.rstrip("\n")
            where = f"{path}:{number}"
            if line.startswith("desc: Trigger: Client Request: "):
                trigger = line[len("desc: Trigger: Client Request: "):]
            elif line.startswith("ob="):
                ob = line[3:]
            elif line.startswith("fn="):
                fn = line[3:]
            elif line.startswith("cob="):
                pending_cob = line[4:]
            elif line.startswith("cfn="):
                callee = (pending_cob if pending_cob is not None else ob, line[4:])
                pending_cob = None
            elif line.startswith("calls="):
                if callee is None:
                    die(f"{where}: a call with no callee named before it")
                try:
                    calls = int(line[6:].split()[0])
                except (ValueError, IndexError):
                    die(f"{where}: unreadable call count {line!r}")
            elif calls is not None:
                # The cost line after calls=: position, then the inclusive Ir of the call.
                parts = line.split()
                if len(parts) < 2 or not parts[-1].isdigit():
                    die(f"{where}: expected the cost of the call above, got {line!r}")
                cost = int(parts[-1])
                if callee[1] in MEASURED:
                    entry += cost
                    entry_calls += calls
                    if callee[1] == "QMM_vmMain":
                        entry_object = callee[0]
                edges.append((ob, callee[0], cost))
                calls = None
    if trigger is None:
        die(f"{path}: no 'Client Request' trigger; not a dump of shalvek-count")
    if entry_calls == 0:
        die(f"{path}: no call of {' / '.join(MEASURED)} in the dump of {trigger}")
    if entry_object is not None:
        callbacks = sum(cost for caller, target, cost in edges
                        if caller == entry_object and os.path.realpath(target) == driver)
    return trigger, entry_calls, (entry - callbacks) / entry_calls


# How much more a QMM2 front-end may cost than QMM 1.x's on i386, where the two differ
# only in how the host hands the event over.
QMM2_I386_MARGIN = 1.05


def environment(plugin):
    env = dict(os.environ)
    env["SHALVEK_PLUGIN"] = plugin
    return env


def count_instructions(count_exe, workdir, iterations, plugin):
    out = os.path.join(workdir, "callgrind.out")
    run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
         "--compress-strings=no", "--compress-pos=no",
         count_exe, "--iterations", str(iterations)],
        f"valgrind --tool=callgrind shalvek-count ({os.path.basename(plugin)})",
        env=environment(plugin))
    driver = os.path.realpath(count_exe)
    counts = {}
    prefix = os.path.basename(out) + "."
    for name in sorted(os.listdir(workdir)):
        if name.startswith(prefix) and name[len(prefix):].isdigit():
            trigger, sends, per_event = parse_dump(os.path.join(workdir, name), driver)
            if sends != iterations:
                die(f"{name}: {trigger} was called {sends} times, expected {iterations}")
            counts[trigger] = per_event
    return counts


def time_events(bench_exe, workdir, repetitions, min_time, plugin):
    out = os.path.join(workdir, "benchmark.json")
    run([bench_exe, f"--benchmark_repetitions={repetitions}",
         f"--benchmark_min_time={min_time}", "--benchmark_report_aggregates_only=true",
         f"--benchmark_out={out}", "--benchmark_out_format=json"],
        f"shalvek-bench ({os.path.basename(plugin)})", env=environment(plugin))
    try:
        with open(out, encoding="utf-8") as f:
            report = json.load(f)
    except (OSError, ValueError) as error:
        die(f"{out}: {error}")
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    medians = {}
    for number, b in enumerate(report.get("benchmarks", []), 1):
        if b.get("error_occurred"):
            die(f"{out}: benchmark {b.get('run_name')}: {b.get('error_message')}")
        if b.get("aggregate_name") != "median":
            continue
        try:
            medians[b["run_name"]] = b["cpu_time"] * scale[b["time_unit"]]
        except KeyError as error:
            die(f"{out}: benchmark entry {number} lacks {error}")
    return medians


# The release's plugin files, in the order the table shows them.
ARTEFACTS = ("shalvek_qmm.so", "shalvek_qmm2_i386.so", "shalvek_qmm2_x86_64.so")


def artefacts_of(build):
    found = [name for name in ARTEFACTS if os.path.isfile(os.path.join(build, "plugin", name))]
    if not found:
        die(f"{build}/plugin: none of {', '.join(ARTEFACTS)}; build the i386 or x86_64 preset first")
    return [(name, os.path.join(build, "plugin", name)) for name in found]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", action="append",
                        help="build directory of the i386 or x86_64 preset; may be given more"
                             " than once (default: build/i386 and build/x86_64)")
    parser.add_argument("--iterations", type=int, default=200, help="sends per case under callgrind")
    parser.add_argument("--repetitions", type=int, default=9, help="benchmark repetitions")
    parser.add_argument("--min-time", type=float, default=0.05, help="seconds per repetition")
    parser.add_argument("--no-times", action="store_true",
                        help="count instructions only, without the benchmark's timings")
    args = parser.parse_args()
    if args.iterations < 1 or args.repetitions < 1 or args.min_time <= 0:
        die("--iterations and --repetitions take numbers from 1 up, --min-time seconds above 0")
    builds = args.build or ["build/i386", "build/x86_64"]

    rows = []
    over = []
    qmm1_counts = {}
    for number, build in enumerate(builds):
        count_exe = os.path.join(build, "bench", "shalvek-count")
        bench_exe = os.path.join(build, "bench", "shalvek-bench")
        for exe in (count_exe, bench_exe):
            if not os.access(exe, os.X_OK):
                die(f"{exe}: not built; build that preset first")
        cases = list_cases(count_exe)
        artefacts = artefacts_of(build)
        for artefact, plugin in artefacts:
            with tempfile.TemporaryDirectory(prefix="shalvek-bench-") as workdir:
                counts = count_instructions(count_exe, workdir, args.iterations, plugin)
                times = {} if args.no_times else time_events(bench_exe, workdir, args.repetitions,
                                                             args.min_time, plugin)
            for c in cases:
                if c["kind"] == "event":
                    ns = times.get(f"event/{c['id']}/shalvek")
                    floor = times.get(f"event/{c['id']}/passthrough")
                    row_of = artefact
                else:
                    # The info-string unit knows no host: once is enough.
                    if number > 0 or artefact != artefacts[0][0]:
                        continue
                    # info_ID_lookups -> info/ID/lookups
                    _, rest = c["id"].split("_", 1)
                    text, op = rest.rsplit("_", 1)
                    ns = times.get(f"info/{text}/{op}")
                    floor = None
                    row_of = "info unit"
                instructions = counts.get(c["id"])
                if instructions is None:
                    die(f"no instruction count for {c['id']} ({artefact})")
                if ns is None and not args.no_times:
                    die(f"no time for {c['id']} ({artefact})")
                target = c["target"]
                if c["kind"] == "event" and artefact == "shalvek_qmm.so":
                    qmm1_counts[c["id"]] = instructions
                if c["kind"] == "event" and artefact == "shalvek_qmm2_i386.so":
                    base = qmm1_counts.get(c["id"])
                    target = int(base * QMM2_I386_MARGIN) if base is not None else 0
                verdict = ""
                if target:
                    verdict = "OK" if instructions <= target else "over"
                    if verdict == "over":
                        over.append(f"{c['label']} ({row_of})")
                rows.append((row_of, c["label"], f"{ns:,.0f}" if ns else "-",
                             f"{ns / floor:.1f}" if floor else "-", f"{instructions:,.0f}",
                             f"{target:,}" if target else "-", verdict))

    header = ("artefact", "event", "ns/event", "x pass", "instr/event", "target", "")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    def line(r):
        cells = [r[0].ljust(widths[0]), r[1].ljust(widths[1])] + \
                [r[i].rjust(widths[i]) for i in range(2, len(r))]
        return "  ".join(cells).rstrip()
    print(line(header))
    previous = None
    for r in rows:
        if previous is not None and r[0] != previous:
            print()
        previous = r[0]
        print(line(r))
    print()
    print(f"ns/event: median CPU time of {args.repetitions} repetitions through the stand-in host,"
          " its own work included;")
    print("x pass: that time over the pass-through plugin's of the same host, same event, same run;")
    print(f"instr/event: the plugin's own instructions (callgrind, {args.iterations} sends, on the"
          " artefact's architecture), host callbacks excluded;")
    print(f"target: the five event targets for shalvek_qmm.so and shalvek_qmm2_x86_64.so;"
          f" {QMM2_I386_MARGIN:.2f} x shalvek_qmm.so's count for shalvek_qmm2_i386.so;")
    print("info unit: the info-string functions alone, per call for the three keys.")
    if over:
        print(f"over target: {', '.join(over)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
