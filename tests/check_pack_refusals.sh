#!/usr/bin/env bash
# pack.sh refuses what must not become a release, with a message naming the file, and
# leaves nothing behind in the output folder, not even when it fails halfway through
# packing. Run with the i386 build's files.
# Usage: check_pack_refusals.sh PACK_SH QMM1_PLUGIN QMM2_PLUGIN SIM SOURCE_DIR VERSION LACKING_PLUGIN CXX_PROGRAM
#   LACKING_PLUGIN  a 32-bit module missing an entry point
#   CXX_PROGRAM     a 32-bit program that needs the C++ runtime at run time
set -euo pipefail
export LC_ALL=C

usage="usage: check_pack_refusals.sh PACK_SH QMM1_PLUGIN QMM2_PLUGIN SIM SOURCE_DIR VERSION LACKING_PLUGIN CXX_PROGRAM"
pack=${1:?$usage}
qmm1=${2:?$usage}
qmm2=${3:?$usage}
sim=${4:?$usage}
source=${5:?$usage}
version=${6:?$usage}
lacking=${7:?$usage}
cxx_program=${8:?$usage}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/shalvek-refusals.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failed=0

# A source tree with everything but scenarios.
mkdir -p "$tmp/bare/tests"
cp -r "$source/packaging" "$tmp/bare/"
cp "$source/tests/check_artefact.sh" "$source/tests/check_sim_portable.sh" "$tmp/bare/tests/"
printf 'not an ELF file\n' >"$tmp/notes.txt"

# refused LINE EXIT MESSAGE OPTION VALUE: pack.sh with a good i386 release's arguments,
# but OPTION's value replaced by VALUE (the QMM 1.x plugin's, for --plugin; OPTION added
# when it is none of the good ones or written +OPTION; OPTION taken out when VALUE is -),
# exits EXIT with MESSAGE on stderr and leaves the output folder empty.
refused() {
    local line=$1 code=$2 message=$3 option=$4 value=$5
    local -A opt=([--version]=$version [--arch]=i386 [--plugin]=$qmm1 [--sim]=$sim
                  [--source]=$source)
    local out=$tmp/out.$line extra=() args=()
    if [ -n "${opt[$option]+set}" ]; then opt[$option]=$value; else extra=("${option#+}" "$value"); fi
    for o in --version --arch --plugin --sim --source; do
        [ "${opt[$o]}" = - ] || args+=("$o" "${opt[$o]}")
    done
    mkdir "$out"
    local got=0
    bash "$pack" "${args[@]}" --plugin "$qmm2" --out "$out" "${extra[@]}" \
        >"$tmp/stdout" 2>"$tmp/stderr" || got=$?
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
refused $LINENO 2 "$tmp/none.so: no such file (a plugin)" --plugin "$tmp/none.so"
# A text file where a plugin belongs.
refused $LINENO 2 "$tmp/notes.txt: not an ELF file (a plugin)" --plugin "$tmp/notes.txt"
# A native 64-bit file: it would never load on the i386 server.
refused $LINENO 2 "/bin/true: not a 32-bit x86 file (a plugin)" --plugin /bin/true
# A file of the right kind under a name the release does not have.
cp "$qmm1" "$tmp/shalvek.so"
refused $LINENO 2 "$tmp/shalvek.so: not one of the i386 release's plugins" --plugin "$tmp/shalvek.so"
# One of the release's plugins left out, or given twice.
refused $LINENO 2 "--plugin: the i386 release takes shalvek_qmm.so once, given 0 times" --plugin -
refused $LINENO 2 "--plugin: the i386 release takes shalvek_qmm2_i386.so once, given 2 times" +--plugin "$qmm2"
# An architecture there is no release for.
refused $LINENO 2 "--arch 'arm64' is none of i386, x86_64, win32 and win64" --arch arm64
# The plugin given as the simulator: a shared object, not a program.
refused $LINENO 2 "$qmm1: not a program, no program interpreter (the simulator)" --sim "$qmm1"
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
mkdir -p "$tmp/lacking"
cp "$lacking" "$tmp/lacking/shalvek_qmm.so"
refused $LINENO 1 "$tmp/lacking/shalvek_qmm.so: the stripped plugin fails the artefact check" \
    --plugin "$tmp/lacking/shalvek_qmm.so"

[ $failed -eq 0 ] && echo "check_pack_refusals: ok"
exit $failed
