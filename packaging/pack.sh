#!/usr/bin/env bash
# Packs the release an admin installs on a server:
#
#   OUT/shalvek-VERSION-linux-i386.tar.gz
#     shalvek-VERSION/shalvek_qmm.so         the plugin, stripped
#     shalvek-VERSION/shalvek-sim            the simulator, stripped
#     shalvek-VERSION/scenarios/*.scn        the bundled scenarios
#     shalvek-VERSION/README                 install, settings, simulator, removal
#     shalvek-VERSION/qmm.ini.example
#     shalvek-VERSION/server.cfg.snippet
#     shalvek-VERSION/SHA256SUMS             of every other file
#
# Usage: pack.sh --version V --plugin FILE --sim FILE --source DIR --out DIR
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
usage="usage: $me --version V --plugin FILE --sim FILE --source DIR --out DIR"
bad() { echo "$me: $*" >&2; exit 2; }
die() { echo "$me: $*" >&2; exit 1; }

version= plugin= sim= source= out=
while [ $# -gt 0 ]; do
    case $1 in
        --version|--plugin|--sim|--source|--out)
            [ $# -ge 2 ] || bad "$1 needs a value; $usage"
            declare "${1#--}=$2"
            shift 2 ;;
        *) bad "unknown argument '$1'; $usage" ;;
    esac
done
for opt in version plugin sim source out; do
    [ -n "${!opt}" ] || bad "--$opt missing; $usage"
done

# --- inputs -------------------------------------------------------------------------

[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || bad "--version '$version' is not N.N.N"

# An ELF file of the release's kind, or a message naming it.
elf_check() {  # FILE TYPE-WORD what
    local file=$1 type=$2 what=$3 header
    [ -f "$file" ] && [ -r "$file" ] || bad "$file: no such file ($what)"
    header=$(readelf -h "$file" 2>/dev/null) || bad "$file: not an ELF file ($what)"
    grep -Eq '^ *Class: +ELF32$' <<<"$header" && grep -Eq '^ *Machine: +Intel 80386$' <<<"$header" \
        || bad "$file: not a 32-bit x86 file ($what); the release is the i386 build"
    grep -Eq "^ *Type: +($type) " <<<"$header" || bad "$file: not of ELF type $type ($what)"
}
elf_check "$plugin" DYN "the plugin"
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
for f in "$templates/README.in" "$templates/qmm.ini.example" "$templates/server.cfg.snippet" \
         "$check_artefact" "$check_sim"; do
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

name=shalvek-$version
tarball=$out/$name-linux-i386.tar.gz
stage=$(mktemp -d "${TMPDIR:-/tmp}/shalvek-pack.XXXXXX")
# Written beside the final name, so that the rename at the end is atomic.
partial=$(mktemp "$out/.$name-linux-i386.tar.gz.XXXXXX")
cleanup() { rm -rf "$stage"; rm -f "$partial"; }
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

top=$stage/$name
mkdir -p "$top/scenarios"

strip --strip-unneeded -o "$top/shalvek_qmm.so" "$plugin" || die "$plugin: strip failed"
# What the build checks on the plugin it made must still hold of the file shipped.
bash "$check_artefact" "$top/shalvek_qmm.so" >/dev/null \
    || die "$plugin: the stripped plugin fails the artefact check above"
strip --strip-unneeded -o "$top/shalvek-sim" "$sim" || die "$sim: strip failed"
cp "${scenarios[@]}" "$top/scenarios/"
cp "$templates/qmm.ini.example" "$templates/server.cfg.snippet" "$top/"

sed -e "s/@VERSION@/$version/g" "$templates/README.in" >"$top/README"
leftover=$(grep -no '@[A-Z_]*@' "$top/README" | head -n1 || true)
[ -z "$leftover" ] || die "$templates/README.in:${leftover%%:*}: unknown placeholder ${leftover#*:}"

# Modes as a server admin expects them, whatever the umask of the build.
find "$top" -type d -exec chmod 0755 {} +
find "$top" -type f -exec chmod 0644 {} +
chmod 0755 "$top/shalvek_qmm.so" "$top/shalvek-sim"

(cd "$top" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort | xargs -d '\n' sha256sum) \
    >"$top/SHA256SUMS"
chmod 0644 "$top/SHA256SUMS"

tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" --format=gnu \
    -C "$stage" -cf - "$name" | gzip -9 -n >"$partial" \
    || die "$tarball: writing the archive failed"
chmod 0644 "$partial"
mv -f "$partial" "$tarball"
echo "$tarball"
