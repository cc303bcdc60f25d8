#!/usr/bin/env bash
# The packed simulator far from the build and without /proc, as in a chroot, a jail or
# a container: it holds no path of the build machine; started from another folder
# through a relative path it finds the plugins beside it; and in a mount namespace whose
# /proc is an empty tmpfs it still finds them, started by a relative path, by a bare
# name through PATH or from its own folder, tells a QMM2 record's memory without
# /proc/self/maps, and alone in a folder says where it looked.
# Usage: check_sim_no_proc.sh PACK_SH SOURCE_DIR BUILD_DIR VERSION ARCH SIM PLUGIN...
# Exit 0 when all hold, 1 when one does not, 77 (skipped) when no mount namespace can be
# made here: the first part has run by then.
set -euo pipefail
export LC_ALL=C
unset SHALVEK_PLUGIN  # the packed plugin, and no other, is the one to load

usage="usage: check_sim_no_proc.sh PACK_SH SOURCE_DIR BUILD_DIR VERSION ARCH SIM PLUGIN..."
me=check_sim_no_proc
failed=0
fail() { echo "$me: $*" >&2; failed=1; }

# run WHAT EXPECTED_EXIT COMMAND...: runs COMMAND, its output in $tmp/run and
# $tmp/run.err; a different exit status is a failure that shows both.
run() {
    local what=$1 want=$2 got=0
    shift 2
    "$@" >"$tmp/run" 2>"$tmp/run.err" || got=$?
    [ "$got" -eq "$want" ] && return 0
    fail "$what: exit $got, not $want"
    sed 's/^/    /' "$tmp/run" "$tmp/run.err" >&2
    return 1
}

# scenarios_hold WHAT COMMAND...: the packed simulator, run by COMMAND on every packed
# scenario, loads a plugin beside it (a path into $dir) and every scenario holds.
scenarios_hold() {
    local what=$1
    shift
    run "$what" 0 "$@" "$dir"/scenarios/*.scn || return 0
    local count
    count=$(ls "$dir"/scenarios/*.scn | wc -l)
    grep -qxF "total: $count scenarios, $count ok, 0 failed" "$tmp/run" \
        || fail "$what: not every scenario held: $(tail -n1 "$tmp/run")"
    local loaded
    loaded=$(sed -n 's/^== .* (plugin \(.*\), host .*)$/\1/p' "$tmp/run" | sort -u)
    [ -n "$loaded" ] && [ "$(cd "$(dirname "$loaded")" && pwd -P)" = "$(cd "$dir" && pwd -P)" ] \
        || fail "$what: loaded '$loaded', not a plugin beside the simulator in $dir"
    if grep -q "plugin fault" "$tmp/run.err"; then fail "$what: $(cat "$tmp/run.err")"; fi
    return 0
}

# Inside the namespace: /proc is empty, $dir and $tmp as outside.
if [ "${SHALVEK_NO_PROC_INSIDE:-}" = 1 ]; then
    dir=$1 tmp=$2
    shift 2
    mount -t tmpfs none /proc
    if readlink /proc/self/exe >/dev/null 2>&1; then
        fail "/proc/self/exe still reads in the namespace: the rest would prove nothing"
        exit 1
    fi
    elsewhere=$tmp/elsewhere
    rel=$(realpath --relative-to="$elsewhere" "$dir")
    scenarios_hold "without /proc, from another folder as $rel/shalvek-sim" \
        env -C "$elsewhere" "$rel/shalvek-sim"
    scenarios_hold "without /proc, by its bare name through PATH" \
        env -C "$elsewhere" PATH="/nonexistent::$dir:/usr/bin:/bin" shalvek-sim
    scenarios_hold "without /proc, from its own folder as ./shalvek-sim" \
        env -C "$dir" ./shalvek-sim
    for p in "$@"; do
        # The writable-record check of the QMM2 stand-in reads no /proc either.
        scenarios_hold "without /proc, --plugin $p" env -C "$dir" ./shalvek-sim --plugin "$dir/$p"
    done
    mkdir "$tmp/alone"
    cp "$dir/shalvek-sim" "$tmp/alone/"
    if run "without /proc, alone in a folder" 2 env -C "$elsewhere" ../alone/shalvek-sim \
        "$dir/scenarios/normal-play.scn"; then
        grep -qF "shalvek-sim: found no plugin beside this program: looked in $tmp/alone/ for " \
            "$tmp/run.err" || fail "alone without /proc, it said: $(cat "$tmp/run.err")"
    fi
    exit $failed
fi

pack=${1:?$usage}
source=${2:?$usage}
build=${3:?$usage}
version=${4:?$usage}
arch=${5:?$usage}
sim=${6:?$usage}
shift 6
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
plugins=("$@")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/shalvek-no-proc.XXXXXX")
tmp=$(cd "$tmp" && pwd -P)
trap 'rm -rf "$tmp"' EXIT

args=()
for p in "${plugins[@]}"; do args+=(--plugin "$p"); done
tarball=$(bash "$pack" --version "$version" --arch "$arch" "${args[@]}" --sim "$sim" \
    --source "$source" --out "$tmp/out")
mkdir "$tmp/unpacked" "$tmp/elsewhere"
tar -xzf "$tarball" -C "$tmp/unpacked"
dir=$tmp/unpacked/$(ls "$tmp/unpacked")
[ -x "$dir/shalvek-sim" ] || { fail "no shalvek-sim in the unpacked $(basename "$tarball")"; exit 1; }
packed_plugins=$(for p in "${plugins[@]}"; do basename "$p"; done)

for path in "$build" "$source"; do
    if grep -qF "$path" "$dir/shalvek-sim"; then
        fail "the packed shalvek-sim holds the build machine's path $path"
    fi
done

rel=$(realpath --relative-to="$tmp/elsewhere" "$dir")
scenarios_hold "from another folder as $rel/shalvek-sim" env -C "$tmp/elsewhere" "$rel/shalvek-sim"

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    [ $failed -eq 0 ] || exit 1
    echo "$me: skipped the runs without /proc: making a mount namespace needs root and unshare -m"
    exit 77
fi
SHALVEK_NO_PROC_INSIDE=1 unshare -m bash "$0" "$dir" "$tmp" $packed_plugins || failed=1

[ $failed -eq 0 ] && echo "$me: the packed shalvek-sim runs without /proc and from another folder"
exit $failed
