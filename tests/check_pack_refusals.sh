#!/usr/bin/env bash
# pack.sh refuses what must not become a release, with a message naming the file, and
# leaves nothing behind in the output folder, not even when it fails halfway through
# packing. Run with the files of a 32-bit build: i386, or win32 or win64 for the
# Windows release.
# Usage: check_pack_refusals.sh PACK_SH ARCH SOURCE_DIR VERSION SIM LACKING_PLUGIN RUNTIME_PROGRAM PLUGIN...
#   PLUGIN           the release's plugins, the one the rows replace first (i386: the
#                    QMM 1.x plugin, then the QMM2 one)
#   LACKING_PLUGIN   a plugin of ARCH missing an entry point
#   RUNTIME_PROGRAM  a program of ARCH that needs its compiler's C++ runtime at run time
set -euo pipefail
export LC_ALL=C

usage="usage: check_pack_refusals.sh PACK_SH ARCH SOURCE_DIR VERSION SIM LACKING_PLUGIN RUNTIME_PROGRAM PLUGIN..."
pack=${1:?$usage}
arch=${2:?$usage}
source=${3:?$usage}
version=${4:?$usage}
sim=${5:?$usage}
lacking=${6:?$usage}
runtime_program=${7:?$usage}
shift 7
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
first=$1
others=("${@:2}")

case $arch in
    i386) system=linux kind="32-bit x86" not_binary="not an ELF file" suffix=so
          checks="check_artefact.sh check_sim_portable.sh entry_points.txt" ;;
    win32) system=windows kind="32-bit Windows" not_binary="not a Windows (PE) file" suffix=dll
           checks="check_dll.sh entry_points.txt" other=x86_64 ;;
    win64) system=windows kind="64-bit Windows" not_binary="not a Windows (PE) file" suffix=dll
           checks="check_dll.sh entry_points.txt" other=i386 ;;
    *) echo "check_pack_refusals: ARCH '$arch' is none of i386, win32 and win64" >&2; exit 2 ;;
esac

tmp=$(mktemp -d "${TMPDIR:-/tmp}/shalvek-refusals.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failed=0

# A source tree with everything but scenarios.
mkdir -p "$tmp/bare/tests"
cp -r "$source/packaging" "$tmp/bare/"
for f in $checks; do cp "$source/tests/$f" "$tmp/bare/tests/"; done
printf 'not an ELF file\n' >"$tmp/notes.txt"

# refused LINE EXIT MESSAGE OPTION VALUE: pack.sh with a good release's arguments, but
# OPTION's value replaced by VALUE (the first plugin's, for --plugin; OPTION added when
# it is none of the good ones or written +OPTION; OPTION taken out when VALUE is -),
# exits EXIT with MESSAGE on stderr and leaves the output folder empty.
refused() {
    local line=$1 code=$2 message=$3 option=$4 value=$5
    local -A opt=([--version]=$version [--arch]=$arch [--plugin]=$first [--sim]=$sim
                  [--source]=$source)
    local out=$tmp/out.$line extra=() args=()
    if [ -n "${opt[$option]+set}" ]; then opt[$option]=$value; else extra=("${option#+}" "$value"); fi
    for o in --version --arch --plugin --sim --source; do
        [ "${opt[$o]}" = - ] || args+=("$o" "${opt[$o]}")
    done
    for p in "${others[@]}"; do args+=(--plugin "$p"); done
    mkdir "$out"
    local got=0
    bash "$pack" "${args[@]}" --out "$out" "${extra[@]}" \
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

last=$first
[ ${#others[@]} -eq 0 ] || last=${others[-1]}
# A typo in a path.
refused $LINENO 2 "$tmp/none.$suffix: no such file (a plugin)" --plugin "$tmp/none.$suffix"
# A text file where a plugin belongs.
refused $LINENO 2 "$tmp/notes.txt: $not_binary (a plugin)" --plugin "$tmp/notes.txt"
# A file of the right kind under a name the release does not have.
cp "$first" "$tmp/shalvek.$suffix"
refused $LINENO 2 "$tmp/shalvek.$suffix: not one of the $arch release's plugins" --plugin "$tmp/shalvek.$suffix"
# One of the release's plugins left out, or given twice.
left_out="--plugin: the $arch release takes $(basename "$first") once, given 0 times"
[ ${#others[@]} -gt 0 ] || left_out="--plugin missing"
refused $LINENO 2 "$left_out" --plugin -
refused $LINENO 2 "--plugin: the $arch release takes $(basename "$last") once, given 2 times" +--plugin "$last"
# An architecture there is no release for.
refused $LINENO 2 "--arch 'arm64' is none of i386, x86_64, win32 and win64" --arch arm64
# The tarball's name would not be a version.
refused $LINENO 2 "--version '1.0' is not N.N.N" --version 1.0
# Nothing to bundle for the simulator.
refused $LINENO 2 "$tmp/bare/scenarios: no *.scn files to bundle" --source "$tmp/bare"
# An option pack.sh does not know.
refused $LINENO 2 "unknown argument '--force'" --force yes
# Found only once packing has begun: the stripped module lacks an entry point. The
# archive being written is removed with the staging folder.
mkdir -p "$tmp/lacking"
cp "$lacking" "$tmp/lacking/$(basename "$first")"
refused $LINENO 1 "$tmp/lacking/$(basename "$first"): the stripped plugin fails the artefact check" \
    --plugin "$tmp/lacking/$(basename "$first")"

# Or its README template holds what the packer cannot fill in.
mkdir -p "$tmp/broken/tests"
cp -r "$source/packaging" "$source/scenarios" "$tmp/broken/"
for f in $checks; do cp "$source/tests/$f" "$tmp/broken/tests/"; done
if [ $system = linux ]; then
    template=README.in what="@RELEASE@" broken="unknown placeholder @RELEASE@"
else
    template=README-windows.in what="@SECTION Credits@" broken="no section \"Credits\" in"
fi
echo "$what" >>"$tmp/broken/packaging/$template"
refused $LINENO 1 "$tmp/broken/packaging/$template:$(wc -l <"$tmp/broken/packaging/$template"): $broken" \
    --source "$tmp/broken"

if [ $system = linux ]; then
    # A native 64-bit file: it would never load on the i386 server.
    refused $LINENO 2 "/bin/true: not a $kind file (a plugin)" --plugin /bin/true
    # The plugin given as the simulator: a shared object, not a program.
    refused $LINENO 2 "$first: not a program, no program interpreter (the simulator)" --sim "$first"
    # A simulator that needs the build machine's C++ runtime, which servers need not have.
    refused $LINENO 2 "$runtime_program: needs libstdc++.so.6" --sim "$runtime_program"
    # Or the build machine's C library: older servers lack its newer symbol versions.
    refused $LINENO 2 "$runtime_program: needs __libc_start_main@GLIBC_2.34, newer than GLIBC_2.28" \
        --sim "$runtime_program"
else
    # A Linux file where a Windows one belongs.
    refused $LINENO 2 "/bin/true: not a Windows (PE) file (a plugin)" --plugin /bin/true
    # A DLL of the other architecture: the server's LoadLibrary would refuse it. Wine's
    # own DLLs of that architecture serve as one, when wine has them.
    other_dll=$(ls /usr/lib/*/wine/$other-windows/kernel32.dll 2>/dev/null | head -n1 || true)
    if [ -n "$other_dll" ]; then
        cp "$other_dll" "$tmp/$(basename "$first")"
        refused $LINENO 2 "$tmp/$(basename "$first"): not a $kind file (a plugin)" \
            --plugin "$tmp/$(basename "$first")"
    else
        echo "check_pack_refusals: skipped the other architecture's DLL: wine has no $other-windows DLLs"
    fi
    # The simulator given as the plugin, and the plugin as the simulator.
    cp "$sim" "$tmp/$(basename "$first")"
    refused $LINENO 2 "$tmp/$(basename "$first"): not a DLL (a plugin)" --plugin "$tmp/$(basename "$first")"
    refused $LINENO 2 "$first: not a console program (the simulator)" --sim "$first"
    # A simulator that needs MinGW's runtime DLLs, which no Windows server has.
    refused $LINENO 2 "$runtime_program: needs lib" --sim "$runtime_program"
fi

[ $failed -eq 0 ] && echo "check_pack_refusals: ok"
exit $failed
