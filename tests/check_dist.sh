#!/usr/bin/env bash
# A release archive as an admin gets it, for any architecture: the tarball of a Linux
# build, the zip archive of a Windows one. Packs the plugins and the simulator this
# build made, unpacks the archive in a temporary folder and uses it the way the packed
# README says: checksums, the packed simulator on the packed scenarios with each packed
# plugin, the plugins' loader properties, and the packed texts (and the README's
# banner) against what each plugin itself reports: its banner, the settings it
# registers, the host it speaks. A Windows archive's texts must have CR LF line ends,
# its entries be sorted, of one time (the commit's) and without extra fields, and its
# programs carry no link time, so that one commit always packs the same bytes.
# Usage: check_dist.sh [--emulator PROGRAM] PACK_SH SOURCE_DIR VERSION CHECK_ARTEFACT ARCH SIM PLUGIN...
#   --emulator  what runs the packed simulator, words separated by ';' as in a CMake
#               list (for a Windows build, wine); CHECK_ARTEFACT is then tests/check_dll.sh
set -euo pipefail
export LC_ALL=C
unset SHALVEK_PLUGIN  # the packed plugin, and no other, is the one to load

usage="usage: check_dist.sh [--emulator PROGRAM] PACK_SH SOURCE_DIR VERSION CHECK_ARTEFACT ARCH SIM PLUGIN..."
emulator=()
if [ "${1:-}" = --emulator ]; then
    IFS=';' read -ra emulator <<<"${2:?$usage}"
    shift 2
fi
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
          system=linux platform=linux-i386 machine="Intel 80386" ;;
    x86_64) examples="qmm2.json.example server.cfg.snippet"
            system=linux platform=linux-x86_64 machine="Advanced Micro Devices X86-64" ;;
    win32) examples="qmm2.json.example server.cfg.snippet"
           system=windows platform=windows-x86 machine=pei-i386 objdump=i686-w64-mingw32-objdump ;;
    win64) examples="qmm2.json.example server.cfg.snippet"
           system=windows platform=windows-x64 machine=pei-x86-64 objdump=x86_64-w64-mingw32-objdump ;;
    *) echo "check_dist: ARCH '$arch' is none of i386, x86_64, win32 and win64" >&2; exit 2 ;;
esac
if [ $system = linux ]; then
    extension=tar.gz readme=README program=shalvek-sim
else
    extension=zip readme=README.txt program=shalvek-sim.exe
fi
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

pack_into() {  # OUT_DIR: packs, prints the archive's path
    local args=()
    for p in "${plugins[@]}"; do args+=(--plugin "$p"); done
    bash "$pack" --version "$version" --arch "$arch" "${args[@]}" --sim "$sim" \
        --source "$source" --out "$1"
}

archive=$(pack_into "$tmp/out")
name=$(basename "$archive")
same "output folder" "$name" "$(ls -A "$tmp/out")"
[[ $name =~ ^shalvek-([0-9]+\.[0-9]+\.[0-9]+)-$platform\.(tar\.gz|zip)$ && ${BASH_REMATCH[2]} = "$extension" ]] \
    || { fail "archive name '$name' is not shalvek-N.N.N-$platform.$extension"; exit 1; }
packed_version=${BASH_REMATCH[1]}
top=shalvek-$packed_version-$platform

# --- what the archive holds, and how ------------------------------------------------

scenarios=$(cd "$source/scenarios" && ls *.scn)
expected_entries=$( { printf '%s\n' "$top/" "$top/$readme" "$top/SHA256SUMS" \
    "$top/scenarios/" "$top/$program"; printf "$top/%s\n" $examples;
    sed "s|^|$top/|" <<<"$packed_plugins"; sed "s|^|$top/scenarios/|" <<<"$scenarios"; } | sort)
mkdir "$tmp/unpacked"
dir=$tmp/unpacked/$top
if [ $system = linux ]; then
    listing=$(tar -tvzf "$archive")
    same "file list" "$expected_entries" "$(awk '{print $NF}' <<<"$listing" | sort)"

    # Owned by root, as unpacking with sudo must not hand the files to a stray user; the
    # programs and plugins executable, the rest read-only for others.
    expected_modes=$(awk '{ m = "-rw-r--r--" }
        /\/$/ || /\/shalvek-sim$/ || /\/shalvek_qmm[a-z0-9_]*\.so$/ { m = ($NF ~ /\/$/ ? "d" : "-") "rwxr-xr-x" }
        { print m, "0/0", $NF }' <<<"$listing")
    same "modes and owners" "$expected_modes" "$(awk '{print $1, $2, $NF}' <<<"$listing")"

    tar -xzf "$archive" -C "$tmp/unpacked"
else
    # In sorted order, so that the same files always make the same archive.
    same "file list, in this order" "$expected_entries" "$(unzip -Z1 "$archive")"
    # Every entry of the commit's time (a zip holds even seconds), no extra fields.
    stamp=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct 2>/dev/null || date -u -d 2026-12-22 +%s)}
    entries=$(wc -l <<<"$expected_entries")
    same "entry times" "$(for _ in $(seq "$entries"); do TZ=UTC date -d "@$((stamp - stamp % 2))" +%Y%m%d.%H%M%S; done)" \
        "$(unzip -ZT "$archive" | awk '$7 ~ /^[0-9]+\.[0-9]+$/ { print $7 }')"
    same "extra fields" "$(for _ in $(seq "$entries"); do echo "0 bytes"; done)" \
        "$(zipinfo -v "$archive" | sed -n 's/^ *length of extra field: *//p')"

    unzip -q "$archive" -d "$tmp/unpacked"
    # Windows' own tools want CR LF line ends, on every line of every text.
    for f in "$readme" SHA256SUMS $examples $(sed 's|^|scenarios/|' <<<"$scenarios"); do
        lf=$(grep -vc $'\r$' "$dir/$f" || true)
        [ "$lf" -eq 0 ] && [ "$(tail -c1 "$dir/$f" | od -An -c | tr -d ' ')" = '\n' ] \
            || fail "packed $f: $lf lines without a CR LF line end"
    done
    # No link time in the programs: the same commit builds and packs the same bytes.
    for f in $packed_plugins $program; do
        link_time=$("$objdump" -p "$dir/$f" | awk '/^Time\/Date\t/ && !n++ { sub(/^Time\/Date\t+/, ""); print }')
        [ "$link_time" = "Thu Jan  1 00:00:00 1970" ] || fail "packed $f carries a link time: $link_time"
    done
fi

# --- checksums ----------------------------------------------------------------------

same "files in SHA256SUMS" \
    "$(cd "$dir" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort)" \
    "$(tr -d '\r' <"$dir/SHA256SUMS" | sed 's/^[0-9a-f]\{64\}  //')"
(cd "$dir" && sha256sum --strict --quiet -c SHA256SUMS) >&2 || fail "SHA256SUMS does not check"

# --- the packed programs ------------------------------------------------------------

for p in $packed_plugins; do
    if [ $system = linux ]; then check=("$check_artefact"); else check=("$check_artefact" "$objdump" "$arch"); fi
    bash "${check[@]}" "$dir/$p" >/dev/null || fail "packed $p fails the artefact check"
done

if [ $system = linux ]; then
    # The simulator starts on any server with the glibc the packed README names, and
    # needs nothing beside it.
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
else
    grep -q "file format $machine\$" <<<"$("$objdump" -f "$dir/$program")" \
        || fail "packed $program is not an $arch program"
fi
# The packed simulator as the admin starts it, from the unpacked folder; what it prints
# read without the CR a Windows program may end its lines with.
sim_run() {
    (cd "$dir" && "${emulator[@]}" "./$program" "$@")
}

mapfile -t packed_scenarios < <(sed 's|^|scenarios/|' <<<"$scenarios")
count=$(wc -l <<<"$scenarios")
first=$(head -n1 <<<"$scenarios")
for p in $packed_plugins; do
    host="QMM 1.x"
    case $p in *qmm2*) host=QMM2 ;; esac
    if sim_run --plugin "./$p" "${packed_scenarios[@]}" >"$tmp/run" 2>"$tmp/run.err"; then
        sed -i 's/\r$//' "$tmp/run"
        same "simulator summary with $p" "total: $count scenarios, $count ok, 0 failed" "$(tail -n1 "$tmp/run")"
    else
        fail "packed $program on the packed scenarios with $p exited $?"
        cat "$tmp/run.err" >&2
    fi
    same "plugin the simulator loaded for $p" "$(sed "s|.*|(plugin ./$p, host $host)|" <<<"$scenarios")" \
        "$(sed -n 's/^== .* \((plugin .*)\)$/\1/p' "$tmp/run")"

    # --- the packed texts against the plugin itself ----------------------------------
    sim_run --plugin "./$p" --trace "scenarios/$first" >"$tmp/trace" \
        || fail "packed $program --trace scenarios/$first with $p failed"
    sed -i 's/\r$//' "$tmp/trace"

    # The record the loaded plugin holds names the release.
    banner=$(sed -n 's/^ *console: \(\[shalvek\] .*\)$/\1/p' "$tmp/trace" | head -n1)
    same "banner of the packed $p" "[shalvek] shalvek v$packed_version by Dravik" "$banner"
    grep -qF "$banner" "$dir/$readme" || fail "packed $readme does not show the banner '$banner'"
    grep -qF "$banner" "$source/README.md" || fail "$source/README.md does not show the banner '$banner'"

    # The snippet's seven settings are the defaults the plugin registers, in its order.
    registered=$(sed -n 's/^ *call: register \([a-z_]*\) "\(.*\)" [0-9]*$/set \1 "\2"/p' "$tmp/trace")
    same "server.cfg.snippet settings against $p" "$registered" \
        "$(tr -d '\r' <"$dir/server.cfg.snippet" | grep -v '^//' | grep .)"
done

# The packed README names the folder it was unpacked into.
grep -qE "$top[/\\]" "$dir/$readme" || fail "packed $readme does not name its folder $top"

# Unpacked, the simulator finds a plugin beside it without being told.
sim_run --quiet "scenarios/$first" >"$tmp/beside" 2>&1 \
    || { fail "packed $program without --plugin failed on scenarios/$first"; cat "$tmp/beside" >&2; }

# Each setting of the snippet under a comment of its own.
tr -d '\r' <"$dir/server.cfg.snippet" | awk '
    prev !~ /^\/\/ ./ && /^set / { bad = 1; print "  no comment above: " $0 > "/dev/stderr" }
    { prev = $0 } END { exit bad }' || fail "server.cfg.snippet: a setting has no comment"

# Each host's example finds its plugin where the README and `cmake --install` put it.
if [ -f "$dir/qmm.ini.example" ]; then
    grep -qxF '"game" "RTCWET"' "$dir/qmm.ini.example" || fail 'qmm.ini.example lacks "game" "RTCWET"'
    grep -qF '"qmmaddons/shalvek/shalvek_qmm.so";' "$dir/qmm.ini.example" \
        || fail "qmm.ini.example does not list qmmaddons/shalvek/shalvek_qmm.so"
fi
python3 - "$dir/qmm2.json.example" "qmmaddons/shalvek/$(grep qmm2 <<<"$packed_plugins")" <<'PY' \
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
cmp -s "$archive" "$again" || fail "packing the same build twice gave different archives"

[ $failed -eq 0 ] && echo "check_dist: $name ok"
exit $failed
