#!/usr/bin/env bash
# Packs a release an admin installs on a server, one archive per architecture:
#
#   OUT/shalvek-VERSION-linux-i386.tar.gz       OUT/shalvek-VERSION-linux-x86_64.tar.gz
#     shalvek_qmm.so          QMM 1.x plugin
#     shalvek_qmm2_i386.so    QMM2 plugin          shalvek_qmm2_x86_64.so
#     shalvek-sim             the simulator        shalvek-sim
#     scenarios/*.scn         bundled scenarios    scenarios/*.scn
#     README                                       README
#     qmm.ini.example         QMM 1.x config
#     qmm2.json.example       QMM2 config          qmm2.json.example
#     server.cfg.snippet                           server.cfg.snippet
#     SHA256SUMS              of every other file  SHA256SUMS
#
#   OUT/shalvek-VERSION-windows-x86.zip         OUT/shalvek-VERSION-windows-x64.zip
#     shalvek_qmm2_x86.dll    QMM2 plugin          shalvek_qmm2_x64.dll
#     shalvek-sim.exe         the simulator        shalvek-sim.exe
#     scenarios/*.scn, README.txt, qmm2.json.example, server.cfg.snippet, SHA256SUMS
#     in both, every text file with Windows line ends (CRLF)
#
# each under a folder named like it (shalvek-VERSION-linux-i386/ and so on), so that
# any two unpack side by side; plugins and simulator stripped.
#
# Usage: pack.sh --version V --arch i386|x86_64|win32|win64 --plugin FILE... --sim FILE --source DIR --out DIR
#   --plugin  once for each plugin of that architecture's release, named as above
#   --source  the source tree: scenarios/, packaging/, and the checks of what is packed
#             (tests/check_artefact.sh and tests/check_sim_portable.sh for Linux,
#             tests/check_dll.sh for Windows) come from it, and the files' time stamp is
#             its last commit's (SOURCE_DATE_EPOCH wins when set; outside git a fixed
#             date is used)
#
# The same inputs give the same bytes. Prints the tarball's path. Exit 2 on bad input
# (the message names the file), 1 when a step fails; in both cases nothing is left in
# OUT, not even a partial tarball.
set -euo pipefail
export LC_ALL=C

me=pack.sh
usage="usage: $me --version V --arch i386|x86_64|win32|win64 --plugin FILE... --sim FILE --source DIR --out DIR"
bad() { echo "$me: $*" >&2; exit 2; }
die() { echo "$me: $*" >&2; exit 1; }

version= arch= sim= source= out=
plugins=()
while [ $# -gt 0 ]; do
    case $1 in
        --version|--arch|--sim|--source|--out)
            [ $# -ge 2 ] || bad "$1 needs a value; $usage"
            declare "${1#--}=$2"
            shift 2 ;;
        --plugin)
            [ $# -ge 2 ] || bad "$1 needs a value; $usage"
            plugins+=("$2")
            shift 2 ;;
        *) bad "unknown argument '$1'; $usage" ;;
    esac
done
for opt in version arch sim source out; do
    [ -n "${!opt}" ] || bad "--$opt missing; $usage"
done
[ ${#plugins[@]} -gt 0 ] || bad "--plugin missing; $usage"

# What each architecture's release holds, and what its files must be.
case $arch in
    i386)
        system=linux platform=linux-i386
        release_plugins="shalvek_qmm.so shalvek_qmm2_i386.so"
        examples="qmm.ini.example qmm2.json.example server.cfg.snippet"
        elf_class=ELF32 elf_machine="Intel 80386" kind="32-bit x86" ;;
    x86_64)
        system=linux platform=linux-x86_64
        release_plugins="shalvek_qmm2_x86_64.so"
        examples="qmm2.json.example server.cfg.snippet"
        elf_class=ELF64 elf_machine="Advanced Micro Devices X86-64" kind="64-bit x86" ;;
    win32)
        system=windows platform=windows-x86
        release_plugins="shalvek_qmm2_x86.dll"
        examples="qmm2.json.example server.cfg.snippet"
        pe_format=pei-i386 kind="32-bit Windows" mingw_objdump=i686-w64-mingw32-objdump ;;
    win64)
        system=windows platform=windows-x64
        release_plugins="shalvek_qmm2_x64.dll"
        examples="qmm2.json.example server.cfg.snippet"
        pe_format=pei-x86-64 kind="64-bit Windows" mingw_objdump=x86_64-w64-mingw32-objdump ;;
    *) bad "--arch '$arch' is none of i386, x86_64, win32 and win64" ;;
esac

# --- inputs -------------------------------------------------------------------------

[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || bad "--version '$version' is not N.N.N"

# An ELF file of the release's kind, or a message naming it.
elf_check() {  # FILE TYPE-WORD what
    local file=$1 type=$2 what=$3 header
    [ -f "$file" ] && [ -r "$file" ] || bad "$file: no such file ($what)"
    header=$(readelf -h "$file" 2>/dev/null) || bad "$file: not an ELF file ($what)"
    grep -Eq "^ *Class: +$elf_class\$" <<<"$header" && grep -Eq "^ *Machine: +$elf_machine\$" <<<"$header" \
        || bad "$file: not a $kind file ($what); the release is the $arch build"
    grep -Eq "^ *Type: +($type) " <<<"$header" || bad "$file: not of ELF type $type ($what)"
}
# A Windows file of the release's kind, DLL or console program, or a message naming it.
# The build machine's objdump reads either architecture's, MinGW's its own only.
pe_check() {  # FILE dll|program what
    local file=$1 type=$2 what=$3 header flags
    [ -f "$file" ] && [ -r "$file" ] || bad "$file: no such file ($what)"
    header=$(objdump -p "$file" 2>/dev/null) && grep -q 'file format pei-' <<<"$header" \
        || bad "$file: not a Windows (PE) file ($what)"
    grep -q "file format $pe_format\$" <<<"$header" \
        || bad "$file: not a $kind file ($what); the release is the $arch build"
    flags=$(sed -n 's/^Characteristics 0x\([0-9a-f]*\)$/\1/p' <<<"$header")
    if [ "$type" = dll ]; then
        (( 0x${flags:-0} & 0x2000 )) || bad "$file: not a DLL ($what)"
    else
        (( !(0x${flags:-0} & 0x2000) )) && grep -q '^Subsystem.*(Windows CUI)$' <<<"$header" \
            || bad "$file: not a console program ($what)"
    fi
}
# Each of the release's plugins once, by its own name, and nothing else.
for plugin in "${plugins[@]}"; do
    if [ $system = linux ]; then elf_check "$plugin" DYN "a plugin"; else pe_check "$plugin" dll "a plugin"; fi
    base=$(basename "$plugin")
    [[ " $release_plugins " == *" $base "* ]] \
        || bad "$plugin: not one of the $arch release's plugins ($release_plugins)"
done
for want in $release_plugins; do
    n=0
    for plugin in "${plugins[@]}"; do [ "$(basename "$plugin")" = "$want" ] && n=$((n + 1)); done
    [ $n -eq 1 ] || bad "--plugin: the $arch release takes $want once, given $n times"
done
if [ $system = linux ]; then
    # A position-independent executable reads as DYN too; what tells it from a shared
    # object is the program interpreter it asks for.
    elf_check "$sim" "EXEC|DYN" "the simulator"
    readelf -l "$sim" 2>/dev/null | grep 'Requesting program interpreter' >/dev/null \
        || bad "$sim: not a program, no program interpreter (the simulator)"
else
    pe_check "$sim" program "the simulator"
fi

[ -d "$source" ] || bad "$source: no such directory (the source tree)"
source=$(cd "$source" && pwd)
templates=$source/packaging
if [ $system = linux ]; then
    readme_in=$templates/README.in readme=README
    check_artefact=$source/tests/check_artefact.sh
    check_sim=$source/tests/check_sim_portable.sh
    inputs=("$readme_in" "$check_artefact" "$check_sim" "$source/tests/entry_points.txt")
else
    readme_in=$templates/README-windows.in readme=README.txt
    check_artefact=$source/tests/check_dll.sh
    inputs=("$readme_in" "$check_artefact" "$source/tests/entry_points.txt")
fi
for f in $examples; do inputs+=("$templates/$f"); done
for f in "${inputs[@]}"; do
    [ -f "$f" ] && [ -r "$f" ] || bad "$f: no such file"
done
shopt -s nullglob
scenarios=("$source"/scenarios/*.scn)
shopt -u nullglob
[ ${#scenarios[@]} -gt 0 ] || bad "$source/scenarios: no *.scn files to bundle"

# Servers run the simulator with their own C library, which may be older than the build
# machine's, and need not have its C++ runtime: the README promises glibc 2.28 and
# nothing more, which the check holds the simulator to (its messages name what fails).
# A Windows server has none of MinGW's runtime DLLs (libgcc_s_*, libstdc++-6,
# libwinpthread-1), which a simulator not linked statically would need.
if [ $system = linux ]; then
    bash "$check_sim" "$sim" >/dev/null \
        || bad "$sim: would not start on every server the README promises it to (see above)"
else
    runtime=$(objdump -p "$sim" | sed -n 's/^[[:space:]]*DLL Name: \(lib.*\.dll\)$/\1/Ip' | sort -u | xargs)
    [ -z "$runtime" ] || bad "$sim: needs $runtime, which Windows servers do not have (the simulator)"
fi

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || bad "SOURCE_DATE_EPOCH '$SOURCE_DATE_EPOCH' is not a number of seconds"
    stamp=$SOURCE_DATE_EPOCH
elif stamp=$(git -C "$source" log -1 --format=%ct 2>/dev/null) && [ -n "$stamp" ]; then
    :
else
    stamp=$(date -u -d 2026-12-22 +%s)
fi

mkdir -p "$out" || bad "$out: cannot create the output directory"
out=$(cd "$out" && pwd)
[ -w "$out" ] || bad "$out: not writable"

# --- staging ------------------------------------------------------------------------

name=shalvek-$version-$platform
archive=$out/$name.tar.gz
[ $system = linux ] || archive=$out/$name.zip
stage=$(mktemp -d "${TMPDIR:-/tmp}/shalvek-pack.XXXXXX")
# Written beside the final name, so that the rename at the end is atomic.
partial=$(mktemp "$out/.$(basename "$archive").XXXXXX")
cleanup() { rm -rf "$stage"; rm -f "$partial"; }
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

top=$stage/$name
mkdir -p "$top/scenarios"

program=shalvek-sim
[ $system = linux ] || program=shalvek-sim.exe
# -p keeps a Windows file's link time stamp as the build left it (none); strip would
# write the time of packing into it otherwise.
for plugin in "${plugins[@]}"; do
    base=$(basename "$plugin")
    strip -p --strip-unneeded -o "$top/$base" "$plugin" || die "$plugin: strip failed"
    # What the build checks on the plugin it made must still hold of the file shipped.
    if [ $system = linux ]; then check=("$check_artefact"); else check=("$check_artefact" "$mingw_objdump" "$arch"); fi
    bash "${check[@]}" "$top/$base" >/dev/null \
        || die "$plugin: the stripped plugin fails the artefact check above"
done
strip -p --strip-unneeded -o "$top/$program" "$sim" || die "$sim: strip failed"
cp "${scenarios[@]}" "$top/scenarios/"
for f in $examples; do cp "$templates/$f" "$top/"; done
# The QMM2 example names the QMM2 plugin of this archive.
qmm2_plugin=$(tr ' ' '\n' <<<"$release_plugins" | grep qmm2)
sed -i "s/shalvek_qmm2_x86_64\.so/$qmm2_plugin/g" "$top/qmm2.json.example"

# What every system's README says alike (what the plugin does, its settings) is written
# once, in README.in: a line "@SECTION Title@" of another template stands for the
# section of README.in under that title, heading and all.
missing=$(awk -v shared="$templates/README.in" -v out="$stage/readme" '
    BEGIN { while ((getline line < shared) > 0) text[++n] = line }
    function heading(i) { return i < n && text[i] != "" && text[i + 1] ~ /^-+$/ && length(text[i + 1]) == length(text[i]) }
    /^@SECTION .*@$/ {
        title = substr($0, 10, length($0) - 10)
        from = 0
        for (i = 1; i < n && !from; i++) if (text[i] == title && heading(i)) from = i
        if (!from) { print FNR ": no section \"" title "\" in " shared; exit }
        for (to = from + 2; to <= n && !heading(to); to++) ;
        for (to--; to > from && text[to] == ""; to--) ;
        for (i = from; i <= to; i++) print text[i] > out
        next
    }
    { print > out }' "$readme_in")
[ -z "$missing" ] || die "$readme_in:$missing"
sed -e "s/@VERSION@/$version/g" -e "s/@FOLDER@/$name/g" "$stage/readme" >"$top/$readme"
leftover=$(grep -no '@[A-Z_]*@' "$top/$readme" | head -n1 || true)
[ -z "$leftover" ] || die "$readme_in:${leftover%%:*}: unknown placeholder ${leftover#*:}"

# Notepad before Windows 10 shows a text with bare LF line ends as one long line: every
# text of a Windows archive has CR LF.
if [ $system = windows ]; then
    texts=("$top/$readme" "$top"/scenarios/*.scn)
    for f in $examples; do texts+=("$top/$f"); done
    sed -i 's/\r$//; s/$/\r/' "${texts[@]}"
fi

# Modes as a server admin expects them, whatever the umask of the build.
find "$top" -type d -exec chmod 0755 {} +
find "$top" -type f -exec chmod 0644 {} +
for base in $release_plugins; do chmod 0755 "$top/$base"; done
chmod 0755 "$top/$program"

(cd "$top" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort | xargs -d '\n' sha256sum) \
    >"$top/SHA256SUMS"
[ $system = linux ] || sed -i 's/$/\r/' "$top/SHA256SUMS"
chmod 0644 "$top/SHA256SUMS"

if [ $system = linux ]; then
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" --format=gnu \
        -C "$stage" -cf - "$name" | gzip -9 -n >"$partial" \
        || die "$archive: writing the archive failed"
else
    # A zip entry holds its time in local time, in even seconds (zip rounds an odd one
    # up): every entry the commit's time rounded down to one, read in UTC. Sorted
    # entries and no extra fields (-X: no Unix times, owners or groups), so the same
    # files give the same bytes.
    find "$top" -exec touch -h -d "@$((stamp - stamp % 2))" {} +
    (cd "$stage" && find "$name" | sort | TZ=UTC zip -X -9 -q -@ "$stage/$name.zip") \
        || die "$archive: writing the archive failed"
    cat "$stage/$name.zip" >"$partial" || die "$archive: writing the archive failed"
fi
chmod 0644 "$partial"
mv -f "$partial" "$archive"
echo "$archive"
