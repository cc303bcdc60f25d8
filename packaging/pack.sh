#!/usr/bin/env bash
# Packs a release an admin installs on a server, one tarball per architecture:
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
# each under a folder named like it (shalvek-VERSION-linux-ARCH/), so that the two
# unpack side by side; plugins and simulator stripped.
#
# Usage: pack.sh --version V --arch i386|x86_64 --plugin FILE... --sim FILE --source DIR --out DIR
#   --plugin  once for each plugin of that architecture's release, named as above
#   --source  the source tree: scenarios/, packaging/, tests/check_artefact.sh and
#             tests/check_sim_portable.sh come from it, and the files' time stamp is
#             its last commit's (SOURCE_DATE_EPOCH wins when set; outside git a fixed
#             date is used)
#
# The same inputs give the same bytes. Prints the tarball's path. Exit 2 on bad input
# (the message names the file), 1 when a step fails; in both cases nothing is left in
# OUT, not even a partial tarball.
set -euo pipefail
export LC_ALL=C

me=pack.sh
usage="usage: $me --version V --arch i386|x86_64 --plugin FILE... --sim FILE --source DIR --out DIR"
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
        release_plugins="shalvek_qmm.so shalvek_qmm2_i386.so"
        examples="qmm.ini.example qmm2.json.example server.cfg.snippet"
        elf_class=ELF32 elf_machine="Intel 80386" kind="32-bit x86" ;;
    x86_64)
        release_plugins="shalvek_qmm2_x86_64.so"
        examples="qmm2.json.example server.cfg.snippet"
        elf_class=ELF64 elf_machine="Advanced Micro Devices X86-64" kind="64-bit x86" ;;
    *) bad "--arch '$arch' is neither i386 nor x86_64" ;;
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
# Each of the release's plugins once, by its own name, and nothing else.
for plugin in "${plugins[@]}"; do
    elf_check "$plugin" DYN "a plugin"
    base=$(basename "$plugin")
    [[ " $release_plugins " == *" $base "* ]] \
        || bad "$plugin: not one of the $arch release's plugins ($release_plugins)"
done
for want in $release_plugins; do
    n=0
    for plugin in "${plugins[@]}"; do [ "$(basename "$plugin")" = "$want" ] && n=$((n + 1)); done
    [ $n -eq 1 ] || bad "--plugin: the $arch release takes $want once, given $n times"
done
# A position-independent executable reads as DYN too; what tells it from a shared
# object is the program interpreter it asks for.
elf_check "$sim" "EXEC|DYN" "the simulator"
readelf -l "$sim" 2>/dev/null | grep 'Requesting program interpreter' >/dev/null \
    || bad "$sim: not a program, no program interpreter (the simulator)"

[ -d "$source" ] || bad "$source: no such directory (the source tree)"
source=$(cd "$source" && pwd)
templates=$source/packaging
check_artefact=$source/tests/check_artefact.sh
check_sim=$source/tests/check_sim_portable.sh
inputs=("$templates/README.in" "$check_artefact" "$check_sim")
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
bash "$check_sim" "$sim" >/dev/null \
    || bad "$sim: would not start on every server the README promises it to (see above)"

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

name=shalvek-$version-linux-$arch
tarball=$out/$name.tar.gz
stage=$(mktemp -d "${TMPDIR:-/tmp}/shalvek-pack.XXXXXX")
# Written beside the final name, so that the rename at the end is atomic.
partial=$(mktemp "$out/.$name.tar.gz.XXXXXX")
cleanup() { rm -rf "$stage"; rm -f "$partial"; }
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

top=$stage/$name
mkdir -p "$top/scenarios"

for plugin in "${plugins[@]}"; do
    base=$(basename "$plugin")
    strip --strip-unneeded -o "$top/$base" "$plugin" || die "$plugin: strip failed"
    # What the build checks on the plugin it made must still hold of the file shipped.
    bash "$check_artefact" "$top/$base" >/dev/null \
        || die "$plugin: the stripped plugin fails the artefact check above"
done
strip --strip-unneeded -o "$top/shalvek-sim" "$sim" || die "$sim: strip failed"
cp "${scenarios[@]}" "$top/scenarios/"
for f in $examples; do cp "$templates/$f" "$top/"; done
# The QMM2 example names the QMM2 plugin of this tarball.
sed -i "s/shalvek_qmm2_x86_64\.so/shalvek_qmm2_$arch.so/g" "$top/qmm2.json.example"

sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$arch/g" "$templates/README.in" >"$top/README"
leftover=$(grep -no '@[A-Z_]*@' "$top/README" | head -n1 || true)
[ -z "$leftover" ] || die "$templates/README.in:${leftover%%:*}: unknown placeholder ${leftover#*:}"

# Modes as a server admin expects them, whatever the umask of the build.
find "$top" -type d -exec chmod 0755 {} +
find "$top" -type f -exec chmod 0644 {} +
for base in $release_plugins; do chmod 0755 "$top/$base"; done
chmod 0755 "$top/shalvek-sim"

(cd "$top" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort | xargs -d '\n' sha256sum) \
    >"$top/SHA256SUMS"
chmod 0644 "$top/SHA256SUMS"

tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" --format=gnu \
    -C "$stage" -cf - "$name" | gzip -9 -n >"$partial" \
    || die "$tarball: writing the archive failed"
chmod 0644 "$partial"
mv -f "$partial" "$tarball"
echo "$tarball"
