#!/usr/bin/env bash
# The mod folder is a configure-time setting: a build configured with
# -DSHALVEK_MOD_DIR=legacy (an ET:Legacy server's folder) lays its plugins out under
# legacy/ instead of etmain/, as check_install.sh checks for the usual build.
# Usage: check_install_mod_dir.sh CMAKE SOURCE_DIR SCRATCH_DIR CHECK_ARTEFACT CHECK_INSTALL [CMAKE_ARG...]
#   CMAKE_ARG  what the build under test was configured with (toolchain, build type)
set -euo pipefail
export LC_ALL=C

usage="usage: check_install_mod_dir.sh CMAKE SOURCE_DIR SCRATCH_DIR CHECK_ARTEFACT CHECK_INSTALL [CMAKE_ARG...]"
cmake=${1:?$usage}
source=${2:?$usage}
scratch=${3:?$usage}
check_artefact=${4:?$usage}
check_install=${5:?$usage}
shift 5

rm -rf "$scratch"
"$cmake" -S "$source" -B "$scratch" -DSHALVEK_MOD_DIR=legacy "$@" >"$scratch.log" 2>&1 \
    || { cat "$scratch.log" >&2; echo "check_install_mod_dir: configuring $scratch failed" >&2; exit 1; }
# The plugins and the simulator, the files an install lays out; nothing else is built.
plugins=$(sed -n 's/^SHALVEK_ARTEFACTS:INTERNAL=//p' "$scratch/CMakeCache.txt" | tr ';' ' ')
[ -n "$plugins" ] || { echo "check_install_mod_dir: $scratch names no artefacts" >&2; exit 1; }
"$cmake" --build "$scratch" -j 4 --target $plugins shalvek-sim >>"$scratch.log" 2>&1 \
    || { tail -n 40 "$scratch.log" >&2; echo "check_install_mod_dir: building $scratch failed" >&2; exit 1; }
files=()
for p in $plugins; do files+=("$scratch/plugin/$p.so"); done
status=0
bash "$check_install" "$cmake" "$scratch" "$check_artefact" "$source/scenarios" legacy "${files[@]}" \
    || status=$?
rm -rf "$scratch" "$scratch.log"
exit $status
