#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz-preset build for SECONDS each, all at once, each
# on a scratch copy of its committed corpus (fuzz/corpus/NAME, never written here), and
# fails on any finding: a crash, a failed check, a leak, a time-out or running out of
# memory. The targets are the folders of fuzz/corpus; each needs BUILD/fuzz/NAME. A
# target that drives the plugin runs once per front-end the build made (every
# BUILD/plugin/shalvek_qmm*.so but the test builds), as NAME.ARTEFACT.
#
# Usage: fuzz/run.sh BUILD SECONDS [WORK]
#   BUILD    the fuzz preset's build folder (build/fuzz)
#   SECONDS  how long each target runs
#   WORK     where the grown corpora, logs and any finding go (default: a new temporary
#            folder, removed afterwards unless something was found)
# Prints each target's closing numbers: runs per second, corpus size, coverage.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage() { echo "usage: fuzz/run.sh BUILD SECONDS [WORK]" >&2; exit 2; }
[ $# -ge 2 ] && [ $# -le 3 ] || usage
build=$1
seconds=$2
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz/run.sh: SECONDS: not a positive whole number: '$seconds'" >&2; exit 2; }
[ -d "$build/fuzz" ] || { echo "fuzz/run.sh: $build/fuzz: no such folder (build the fuzz preset first)" >&2; exit 2; }

if [ $# -eq 3 ]; then
    work=$3
    keep=1
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/shalvek-fuzz-XXXXXX")
    keep=0
fi

# The longest inputs worth trying: a user-info past 1023 bytes in a stream of events,
# a string past the lookup's 8191 characters, an ip value past its 64-byte field, a list
# past a setting's 255 characters.
# A setting's text: the plugin reads 255 characters of it, the unit any length.
declare -A max_len=([event_filter]=8192 [info_strings]=12000 [address]=256 [exempt]=512
                   [server_packet]=8192)

# The targets that load the plugin through the stand-in host.
declare -A per_artefact=([event_filter]=1)
artefacts=()
for so in "$build"/plugin/shalvek_qmm*.so; do
    [ -f "$so" ] || continue
    case $so in *_testexports.so) continue ;; esac
    artefacts+=("$so")
done

targets=()   # NAME or NAME.ARTEFACT, one per run
fuzzers=()   # the binary of each run
plugins=()   # the plugin each run loads, or nothing
for corpus in "$here"/corpus/*/; do
    name=$(basename "$corpus")
    [ -x "$build/fuzz/$name" ] || { echo "fuzz/run.sh: $build/fuzz/$name: no such fuzzer (build the fuzz preset's target 'fuzzers')" >&2; exit 2; }
    if [ -n "${per_artefact[$name]:-}" ]; then
        [ ${#artefacts[@]} -gt 0 ] || { echo "fuzz/run.sh: $build/plugin: no plugin for $name to load" >&2; exit 2; }
        for so in "${artefacts[@]}"; do
            targets+=("$name.$(basename "$so" .so)")
            fuzzers+=("$name")
            plugins+=("$so")
        done
    else
        targets+=("$name")
        fuzzers+=("$name")
        plugins+=("")
    fi
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz/run.sh: no corpus folders in $here/corpus" >&2; exit 2; }

pids=()
for i in "${!targets[@]}"; do
    name=${targets[$i]}
    fuzzer=${fuzzers[$i]}
    rm -rf "$work/$name"
    mkdir -p "$work/$name/corpus" "$work/$name/findings"
    cp "$here/corpus/$fuzzer"/* "$work/$name/corpus/"
    dict=()
    [ -f "$here/$fuzzer.dict" ] && dict=("-dict=$here/$fuzzer.dict")
    plugin=()
    [ -n "${plugins[$i]}" ] && plugin=("SHALVEK_PLUGIN=${plugins[$i]}")
    # libFuzzer's own leak check runs after every input; ASan and UBSan stop at the
    # first report, and -fno-sanitize-recover makes every UBSan report one.
    env "${plugin[@]}" \
    ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
        "$build/fuzz/$fuzzer" "${dict[@]}" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="${max_len[$fuzzer]:-4096}" -print_final_stats=1 \
        -artifact_prefix="$work/$name/findings/" \
        "$work/$name/corpus" >"$work/$name/log" 2>&1 &
    pids+=($!)
done

failed_count=0
for i in "${!targets[@]}"; do
    name=${targets[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    log="$work/$name/log"
    found=$(ls "$work/$name/findings")
    if [ $status -ne 0 ] || [ -n "$found" ]; then
        failed_count=$((failed_count + 1))
        echo "fuzz: $name: FOUND A FAULT (exit $status); log $log, input(s) in $work/$name/findings/:" >&2
        ls "$work/$name/findings" >&2
        tail -n 60 "$log" >&2
        continue
    fi
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$last")
    echo "fuzz: $name: ${seconds}s, $runs runs, $speed exec/s, corpus $corp, cov $cov edges, ft $ft, no finding"
done

echo "fuzz: $(( ${#targets[@]} - failed_count )) passed, $failed_count failed"
if [ $failed_count -ne 0 ]; then
    echo "fuzz: findings kept in $work" >&2
    exit 1
fi
[ $keep -eq 1 ] || rm -rf "$work"
