#!/usr/bin/env bash
# A release tarball as an admin gets it, for either architecture. Packs the plugins and
# the simulator this build made, unpacks the tarball in a temporary folder and uses it
# the way the packed README says: checksums, the packed simulator on the packed scenarios
# with each packed plugin, the plugins' loader properties, and the packed texts (and the
# README's banner) against what each plugin itself reports: its banner, the settings it
# registers, the host it speaks.
# Usage: check_dist.sh PACK_SH SOURCE_DIR VERSION CHECK_ARTEFACT ARCH SIM PLUGIN...
set -euo pipefail
export LC_ALL=C
unset SHALVEK_PLUGIN  # the packed plugin, and no other, is the one to load

usage="usage: check_dist.sh PACK_SH SOURCE_DIR VERSION CHECK_ARTEFACT ARCH SIM PLUGIN..."
pack=${1:?$usage}
source=${2:?$usage}
version=${3:?$usage}
check_artefact=${4:?$usage}
arch=${5:?$usage}
sim=${6:?$usage}
shift 6
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
plugins=("$@")

case $arch in
    i386) examples="qmm.ini.example qmm2.json.example server.cfg.snippet"
          machine="Intel 80386" ;;
    x86_64) examples="qmm2.json.example server.cfg.snippet"
            machine="Advanced Micro Devices X86-64" ;;
    *) echo "check_dist: ARCH '$arch' is neither i386 nor x86_64" >&2; exit 2 ;;
esac
packed_plugins=$(for p in "${plugins[@]}"; do basename "$p"; done | sort)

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
    local args=()
    for p in "${plugins[@]}"; do args+=(--plugin "$p"); done
    bash "$pack" --version "$version" --arch "$arch" "${args[@]}" --sim "$sim" \
        --source "$source" --out "$1"
}

tarball=$(pack_into "$tmp/out")
name=$(basename "$tarball")
same "output folder" "$name" "$(ls -A "$tmp/out")"
[[ $name =~ ^shalvek-([0-9]+\.[0-9]+\.[0-9]+)-linux-$arch\.tar\.gz$ ]] \
    || { fail "tarball name '$name' is not shalvek-N.N.N-linux-$arch.tar.gz"; exit 1; }
packed_version=${BASH_REMATCH[1]}
top=shalvek-$packed_version-linux-$arch

# --- what the tarball holds, and how ------------------------------------------------

scenarios=$(cd "$source/scenarios" && ls *.scn)
expected_entries=$( { printf '%s\n' "$top/" "$top/README" "$top/SHA256SUMS" \
    "$top/scenarios/" "$top/shalvek-sim"; printf "$top/%s\n" $examples;
    sed "s|^|$top/|" <<<"$packed_plugins"; sed "s|^|$top/scenarios/|" <<<"$scenarios"; } | sort)
listing=$(tar -tvzf "$tarball")
same "file list" "$expected_entries" "$(awk '{print $NF}' <<<"$listing" | sort)"

# Owned by root, as unpacking with sudo must not hand the files to a stray user; the
# programs and plugins executable, the rest read-only for others.
expected_modes=$(awk '{ m = "-rw-r--r--" }
    /\/$/ || /\/shalvek-sim$/ || /\/shalvek_qmm[a-z0-9_]*\.so$/ { m = ($NF ~ /\/$/ ? "d" : "-") "rwxr-xr-x" }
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

for p in $packed_plugins; do
    bash "$check_artefact" "$dir/$p" >/dev/null || fail "packed $p fails the artefact check"
done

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
grep -Eq "^ *Machine: +$machine\$" <<<"$(readelf -h "$dir/shalvek-sim")" \
    || fail "packed shalvek-sim is not an $arch program"

count=$(wc -l <<<"$scenarios")
first=$(head -n1 <<<"$scenarios")
for p in $packed_plugins; do
    host="QMM 1.x"
    case $p in *qmm2*) host=QMM2 ;; esac
    # As the packed README says to run it, from the unpacked folder.
    if (cd "$dir" && ./shalvek-sim --plugin "./$p" scenarios/*.scn >"$tmp/run" 2>"$tmp/run.err"); then
        same "simulator summary with $p" "total: $count scenarios, $count ok, 0 failed" "$(tail -n1 "$tmp/run")"
    else
        fail "packed shalvek-sim on the packed scenarios with $p exited $?"
        cat "$tmp/run.err" >&2
    fi
    same "plugin the simulator loaded for $p" "$(sed "s|.*|(plugin ./$p, host $host)|" <<<"$scenarios")" \
        "$(sed -n 's/^== .* \((plugin .*)\)$/\1/p' "$tmp/run")"

    # --- the packed texts against the plugin itself ----------------------------------
    (cd "$dir" && ./shalvek-sim --plugin "./$p" --trace "scenarios/$first") >"$tmp/trace" \
        || fail "packed shalvek-sim --trace scenarios/$first with $p failed"

    # The record the loaded plugin holds names the release.
    banner=$(sed -n 's/^ *console: \(\[shalvek\] .*\)$/\1/p' "$tmp/trace" | head -n1)
    same "banner of the packed $p" "[shalvek] shalvek v$packed_version by Dravik" "$banner"
    grep -qF "$banner" "$dir/README" || fail "packed README does not show the banner '$banner'"
    grep -qF "$banner" "$source/README.md" || fail "$source/README.md does not show the banner '$banner'"

    # The snippet's seven settings are the defaults the plugin registers, in its order.
    registered=$(sed -n 's/^ *call: register \([a-z_]*\) "\(.*\)" [0-9]*$/set \1 "\2"/p' "$tmp/trace")
    same "server.cfg.snippet settings against $p" "$registered" "$(grep -v '^//' "$dir/server.cfg.snippet" | grep .)"
done

# The packed README names the folder it was unpacked into.
grep -qF "$top/" "$dir/README" || fail "packed README does not name its folder $top/"

# Unpacked, the simulator finds a plugin beside it without being told.
(cd "$dir" && ./shalvek-sim --quiet "scenarios/$first" >"$tmp/beside" 2>&1) \
    || { fail "packed shalvek-sim without --plugin failed on scenarios/$first"; cat "$tmp/beside" >&2; }

# Each setting of the snippet under a comment of its own.
awk 'prev !~ /^\/\/ ./ && /^set / { bad = 1; print "  no comment above: " $0 > "/dev/stderr" }
     { prev = $0 } END { exit bad }' "$dir/server.cfg.snippet" || fail "server.cfg.snippet: a setting has no comment"

# Each host's example finds its plugin where the README and `cmake --install` put it.
if [ -f "$dir/qmm.ini.example" ]; then
    grep -qxF '"game" "RTCWET"' "$dir/qmm.ini.example" || fail 'qmm.ini.example lacks "game" "RTCWET"'
    grep -qF '"qmmaddons/shalvek/shalvek_qmm.so";' "$dir/qmm.ini.example" \
        || fail "qmm.ini.example does not list qmmaddons/shalvek/shalvek_qmm.so"
fi
python3 - "$dir/qmm2.json.example" "qmmaddons/shalvek/shalvek_qmm2_$arch.so" <<'PY' \
    || fail "qmm2.json.example is not what a QMM2 on $arch needs"
import json, sys
path, plugin = sys.argv[1], sys.argv[2]
with open(path) as f:
    config = json.load(f)
problems = []
if config.get("game") != "WET":
    problems.append('"game" is not "WET"')
if config.get("plugins") != [plugin]:
    problems.append('"plugins" is %r, not [%r]' % (config.get("plugins"), plugin))
for p in problems:
    print("  %s: %s" % (path, p), file=sys.stderr)
sys.exit(1 if problems else 0)
PY

# --- reproducible -------------------------------------------------------------------

again=$(pack_into "$tmp/again")
cmp -s "$tarball" "$again" || fail "packing the same build twice gave different tarballs"

[ $failed -eq 0 ] && echo "check_dist: $name ok"
exit $failed
