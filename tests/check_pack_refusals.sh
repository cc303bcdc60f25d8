#!/usr/bin/env bash
# pack.sh refuses what must not become a release, with a message naming the file, and
# leaves nothing behind in the output folder, not even when it fails halfway through
# packing.
# Usage: check_pack_refusals.sh PACK_SH PLUGIN SIM SOURCE_DIR VERSION LACKING_PLUGIN CXX_PROGRAM
#   LACKING_PLUGIN  a 32-bit module missing an entry point
#   CXX_PROGRAM     a 32-bit program that needs the C++ runtime at run time
set -euo pipefail
export LC_ALL=C

usage="usage: check_pack_refusals.sh PACK_SH PLUGIN SIM SOURCE_DIR VERSION LACKING_PLUGIN CXX_PROGRAM"
pack=${1:?$usage}
plugin=${2:?$usage}
sim=${3:?$usage}
source=${4:?$usage}
version=${5:?$usage}
lacking=${6:?$usage}
cxx_program=${7:?$usage}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/shalvek-refusals.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failed=0

# A source tree with everything but scenarios.
mkdir -p "$tmp/bare/tests"
cp -r "$source/packaging" "$tmp/bare/"
cp "$source/tests/check_artefact.sh" "$source/tests/check_sim_portable.sh" "$tmp/bare/tests/"
printf 'not an ELF file\n' >"$tmp/notes.txt"

# refused LINE EXIT MESSAGE OPTION VALUE: pack.sh, with OPTION's value replaced by VALUE
# (or OPTION added when it is not one of the five), exits EXIT with MESSAGE on stderr
# and leaves the output folder empty.
refused() {
    local line=$1 code=$2 message=$3 option=$4 value=$5
    local -A opt=([--version]=$version [--plugin]=$plugin [--sim]=$sim [--source]=$source)
    local out=$tmp/out.$line extra=()
    if [ -n "${opt[$option]+set}" ]; then opt[$option]=$value; else extra=("$option" "$value"); fi
    mkdir "$out"
    local got=0
    bash "$pack" --version "${opt[--version]}" --plugin "${opt[--plugin]}" --sim "${opt[--sim]}" \
        --source "${opt[--source]}" --out "$out" "${extra[@]}" >"$tmp/stdout" 2>"$tmp/stderr" || got=$?
    local why="check_pack_refusals: row at line $line ($option $value)"
    if [ "$got" != "$code" ]; then
        echo "$why: exit $got, expected $code" >&2; cat "$tmp/stderr" >&2; failed=1
    fi
    if ! grep -qF -- "$message" "$tmp/stderr"; then
        echo "$why: stderr lacks '$message'; it was:" >&2; cat "$tmp/stderr" >&2; failed=1
    fi
    if [ -n "$(ls -A "$out")" ]; then
        echo "$why: left in the output folder: $(ls -A "$out")" >&2; failed=1
    fi
}

# A typo in a path.
refused $LINENO 2 "$tmp/none.so: no such file (the plugin)" --plugin "$tmp/none.so"
# A text file where the plugin belongs.
refused $LINENO 2 "$tmp/notes.txt: not an ELF file (the plugin)" --plugin "$tmp/notes.txt"
# A native 64-bit file: it would never load on the i386 server.
refused $LINENO 2 "/bin/true: not a 32-bit x86 file (the plugin)" --plugin /bin/true
# The plugin given as the simulator: a shared object, not a program.
refused $LINENO 2 "$plugin: not a program, no program interpreter (the simulator)" --sim "$plugin"
# A simulator that needs the build machine's C++ runtime, which servers need not have.
refused $LINENO 2 "$cxx_program: needs libstdc++.so.6" --sim "$cxx_program"
# Or the build machine's C library: older servers lack its newer symbol versions.
refused $LINENO 2 "$cxx_program: needs __libc_start_main@GLIBC_2.34, newer than GLIBC_2.28" \
    --sim "$cxx_program"
# The tarball's name would not be a version.
refused $LINENO 2 "--version '1.0' is not N.N.N" --version 1.0
# Nothing to bundle for the simulator.
refused $LINENO 2 "$tmp/bare/scenarios: no *.scn files to bundle" --source "$tmp/bare"
# An option pack.sh does not know.
refused $LINENO 2 "unknown argument '--force'" --force yes
# Found only once packing has begun: the stripped module lacks an entry point. The
# archive being written is removed with the staging folder.
refused $LINENO 1 "$lacking: the stripped plugin fails the artefact check" --plugin "$lacking"

[ $failed -eq 0 ] && echo "check_pack_refusals: ok"
exit $failed
