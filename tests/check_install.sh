#!/usr/bin/env bash
# `cmake --install` lays the plugins out as a server has them, under the prefix (the ET
# folder), the mod folder and DESTDIR, and nothing else unless asked: an install into a
# live server folder must not scatter tools into it. The simulator and its scenarios come
# when asked for by component.
# Usage: check_install.sh CMAKE BUILD_DIR CHECK_ARTEFACT SCENARIOS_DIR MOD_DIR PLUGIN...
set -euo pipefail
export LC_ALL=C

usage="usage: check_install.sh CMAKE BUILD_DIR CHECK_ARTEFACT SCENARIOS_DIR MOD_DIR PLUGIN..."
cmake=${1:?$usage}
build=${2:?$usage}
check_artefact=${3:?$usage}
scenarios=${4:?$usage}
mod=${5:?$usage}
shift 5
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
plugins=("$@")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/shalvek-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "check_install: $*" >&2; failed=1; }

# install_files DESTDIR ARGS...: installs with ARGS, prints what landed, relative to DESTDIR.
install_files() {
    local root=$1; shift
    DESTDIR=$root "$cmake" --install "$build" "$@" >"$tmp/log" 2>&1 \
        || { cat "$tmp/log" >&2; fail "cmake --install $* failed"; return 0; }
    (cd "$root" && find . -type f | sed 's|^\./||' | sort)
}

# expect_files WHY DESTDIR "EXPECTED" ARGS...
expect_files() {
    local why=$1 root=$2 expected=$3; shift 3
    local got
    got=$(install_files "$root" "$@")
    if [ "$got" != "$expected" ]; then
        fail "$why: cmake --install $* gave"
        echo "  expected:"; sed 's/^/    /' <<<"$expected"
        echo "  actual:";   sed 's/^/    /' <<<"${got:-(nothing)}"
    fi >&2
}

addons=srv/et/$mod/qmmaddons/shalvek
plugins_at=$(for p in "${plugins[@]}"; do echo "$addons/$(basename "$p")"; done | sort)

# The ET folder as the prefix: each plugin where the host's relative path finds it, and
# nothing else.
expect_files "default components" "$tmp/all" "$plugins_at" --prefix /srv/et
for p in "${plugins[@]}"; do
    at=$addons/$(basename "$p")
    [ -f "$tmp/all/$at" ] && { cmp -s "$p" "$tmp/all/$at" || fail "$at is not the plugin this build made"; }
done

expect_files "plugin component" "$tmp/component" "$plugins_at" --prefix /srv/et --component plugin

# Installed with --strip, each file must still be what a server's loader accepts.
expect_files "stripped" "$tmp/strip" "$plugins_at" --prefix /srv/et --strip
for p in "${plugins[@]}"; do
    at=$addons/$(basename "$p")
    [ -f "$tmp/strip/$at" ] && { bash "$check_artefact" "$tmp/strip/$at" >/dev/null \
        || fail "$at installed with --strip fails the artefact check"; }
done

sim_files=$( { echo usr/local/bin/shalvek-sim
    (cd "$scenarios" && ls *.scn) | sed 's|^|usr/local/share/shalvek/scenarios/|'; } | sort)
expect_files "simulator component" "$tmp/sim" "$sim_files" --prefix /usr/local --component sim

[ $failed -eq 0 ] && echo "check_install: ok"
exit $failed
