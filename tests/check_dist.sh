#!/usr/bin/env bash
# The release tarball as an admin gets it. Packs the plugin and the simulator this build
# made, unpacks the tarball in a temporary folder and uses it the way the packed README
# says: checksums, the packed simulator on the packed scenarios with the packed plugin,
# the plugin's loader properties, and the packed texts (and the README's banner) against
# what the plugin itself reports: its banner, the settings it registers.
# Usage: check_dist.sh PACK_SH PLUGIN SIM SOURCE_DIR VERSION CHECK_ARTEFACT
set -euo pipefail
export LC_ALL=C
unset SHALVEK_PLUGIN  # the packed plugin, and no other, is the one to load

usage="usage: check_dist.sh PACK_SH PLUGIN SIM SOURCE_DIR VERSION CHECK_ARTEFACT"
pack=${1:?$usage}
plugin=${2:?$usage}
sim=${3:?$usage}
source=${4:?$usage}
version=${5:?$usage}
check_artefact=${6:?$usage}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/shalvek-dist.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "check_dist: $*" >&2; failed=1; }
# same WHAT EXPECTED ACTUAL: both printed whole on a mismatch.
same() {
    [ "$2" = "$3" ] && return 0
    fail "$1 differs"
    { echo "  expected:"; sed 's/^/    /' <<<"$2"; echo "  actual:"; sed 's/^/    /' <<<"$3"; } >&2
}

pack_into() {  # OUT_DIR: packs, prints the tarball's path
    bash "$pack" --version "$version" --plugin "$plugin" --sim "$sim" --source "$source" --out "$1"
}

tarball=$(pack_into "$tmp/out")
name=$(basename "$tarball")
same "output folder" "$name" "$(ls -A "$tmp/out")"
[[ $name =~ ^shalvek-([0-9]+\.[0-9]+\.[0-9]+)-linux-i386\.tar\.gz$ ]] \
    || { fail "tarball name '$name' is not shalvek-N.N.N-linux-i386.tar.gz"; exit 1; }
packed_version=${BASH_REMATCH[1]}
top=shalvek-$packed_version

# --- what the tarball holds, and how ------------------------------------------------

scenarios=$(cd "$source/scenarios" && ls *.scn)
expected_entries=$( { printf '%s\n' "$top/" "$top/README" "$top/SHA256SUMS" \
    "$top/qmm.ini.example" "$top/scenarios/" "$top/server.cfg.snippet" "$top/shalvek-sim" \
    "$top/shalvek_qmm.so"; sed "s|^|$top/scenarios/|" <<<"$scenarios"; } | sort)
listing=$(tar -tvzf "$tarball")
same "file list" "$expected_entries" "$(awk '{print $NF}' <<<"$listing" | sort)"

# Owned by root, as unpacking with sudo must not hand the files to a stray user; the
# two programs executable, the rest read-only for others.
expected_modes=$(awk '{ m = "-rw-r--r--" }
    /\/$/ || /\/shalvek-sim$/ || /\/shalvek_qmm\.so$/ { m = ($NF ~ /\/$/ ? "d" : "-") "rwxr-xr-x" }
    { print m, "0/0", $NF }' <<<"$listing")
same "modes and owners" "$expected_modes" "$(awk '{print $1, $2, $NF}' <<<"$listing")"

mkdir "$tmp/unpacked"
tar -xzf "$tarball" -C "$tmp/unpacked"
dir=$tmp/unpacked/$top

# --- checksums ----------------------------------------------------------------------

same "files in SHA256SUMS" \
    "$(cd "$dir" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort)" \
    "$(sed 's/^[0-9a-f]\{64\}  //' "$dir/SHA256SUMS")"
(cd "$dir" && sha256sum --strict --quiet -c SHA256SUMS) >&2 || fail "SHA256SUMS does not check"

# --- the packed programs ------------------------------------------------------------

bash "$check_artefact" "$dir/shalvek_qmm.so" >/dev/null || fail "packed plugin fails the artefact check"

# The simulator starts on any server with the glibc the packed README names, and needs
# nothing beside it.
if portable=$(bash "$source/tests/check_sim_portable.sh" "$dir/shalvek-sim"); then
    minimum=$(sed -n 's/.*(limit GLIBC_\([0-9.]*\))$/\1/p' <<<"$portable")
    if [ -z "$minimum" ]; then
        fail "check_sim_portable.sh named no glibc limit: $portable"
    elif ! grep -qF "glibc $minimum or newer" "$dir/README"; then
        fail "packed README does not name glibc $minimum or newer, the simulator's minimum"
    fi
else
    fail "packed shalvek-sim would not start on every server the README promises it to"
fi
grep -Eq '^ *Machine: +Intel 80386$' <<<"$(readelf -h "$dir/shalvek-sim")" \
    || fail "packed shalvek-sim is not a 32-bit x86 program"

# As the packed README says to run it, from the unpacked folder.
if (cd "$dir" && ./shalvek-sim --plugin ./shalvek_qmm.so scenarios/*.scn >"$tmp/run" 2>"$tmp/run.err"); then
    count=$(wc -l <<<"$scenarios")
    same "simulator summary" "total: $count scenarios, $count ok, 0 failed" "$(tail -n1 "$tmp/run")"
else
    fail "packed shalvek-sim on the packed scenarios exited $?"
    cat "$tmp/run.err" >&2
fi
same "plugin the simulator loaded" "$(sed 's/.*/(plugin .\/shalvek_qmm.so)/' <<<"$scenarios")" \
    "$(sed -n 's/^== .* \((plugin .*)\)$/\1/p' "$tmp/run")"

# --- the packed texts against the plugin itself --------------------------------------

first=$(head -n1 <<<"$scenarios")
(cd "$dir" && ./shalvek-sim --plugin ./shalvek_qmm.so --trace "scenarios/$first") >"$tmp/trace" \
    || fail "packed shalvek-sim --trace scenarios/$first failed"

# The record the loaded plugin holds names the release.
banner=$(sed -n 's/^ *console: \(\[shalvek\] .*\)$/\1/p' "$tmp/trace" | head -n1)
same "banner of the packed plugin" "[shalvek] shalvek v$packed_version by Dravik" "$banner"
grep -qF "$banner" "$dir/README" || fail "packed README does not show the banner '$banner'"
grep -qF "$banner" "$source/README.md" || fail "$source/README.md does not show the banner '$banner'"

# The snippet's six settings are the defaults the plugin registers, in its order, each
# under a comment of its own.
registered=$(sed -n 's/^ *call: register \([a-z_]*\) "\(.*\)" [0-9]*$/set \1 "\2"/p' "$tmp/trace")
same "server.cfg.snippet settings" "$registered" "$(grep -v '^//' "$dir/server.cfg.snippet" | grep .)"
awk 'prev !~ /^\/\/ ./ && /^set / { bad = 1; print "  no comment above: " $0 > "/dev/stderr" }
     { prev = $0 } END { exit bad }' "$dir/server.cfg.snippet" || fail "server.cfg.snippet: a setting has no comment"

# qmm.ini finds the plugin where the README and `cmake --install` put it.
grep -qxF '"game" "RTCWET"' "$dir/qmm.ini.example" || fail 'qmm.ini.example lacks "game" "RTCWET"'
grep -qF '"qmmaddons/shalvek/shalvek_qmm.so";' "$dir/qmm.ini.example" \
    || fail "qmm.ini.example does not list qmmaddons/shalvek/shalvek_qmm.so"

# --- reproducible -------------------------------------------------------------------

again=$(pack_into "$tmp/again")
cmp -s "$tarball" "$again" || fail "packing the same build twice gave different tarballs"

[ $failed -eq 0 ] && echo "check_dist: $name ok"
exit $failed
