#!/usr/bin/env bash
# `cmake --install` lays the plugin out as a server has it, under the prefix (the ET
# folder) and DESTDIR, and nothing else unless asked: an install into a live server
# folder must not scatter tools into it. The simulator and its scenarios come when asked
# for by component.
# Usage: check_install.sh CMAKE BUILD_DIR PLUGIN CHECK_ARTEFACT SCENARIOS_DIR
set -euo pipefail
export LC_ALL=C

usage="usage: check_install.sh CMAKE BUILD_DIR PLUGIN CHECK_ARTEFACT SCENARIOS_DIR"
cmake=${1:?$usage}
build=${2:?$usage}
plugin=${3:?$usage}
check_artefact=${4:?$usage}
scenarios=${5:?$usage}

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

plugin_at=srv/et/etmain/qmmaddons/shalvek/shalvek_qmm.so

# The ET folder as the prefix: the plugin where qmm.ini's relative path finds it, alone.
expect_files "default components" "$tmp/all" "$plugin_at" --prefix /srv/et
[ -f "$tmp/all/$plugin_at" ] && { cmp -s "$plugin" "$tmp/all/$plugin_at" \
    || fail "$plugin_at is not the plugin this build made"; }

expect_files "plugin component" "$tmp/component" "$plugin_at" --prefix /srv/et --component plugin

# Installed with --strip, the file must still be what a server's loader accepts.
expect_files "stripped" "$tmp/strip" "$plugin_at" --prefix /srv/et --strip
[ -f "$tmp/strip/$plugin_at" ] && { bash "$check_artefact" "$tmp/strip/$plugin_at" >/dev/null \
    || fail "the plugin installed with --strip fails the artefact check"; }

sim_files=$( { echo usr/local/bin/shalvek-sim
    (cd "$scenarios" && ls *.scn) | sed 's|^|usr/local/share/shalvek/scenarios/|'; } | sort)
expect_files "simulator component" "$tmp/sim" "$sim_files" --prefix /usr/local --component sim

[ $failed -eq 0 ] && echo "check_install: ok"
exit $failed
