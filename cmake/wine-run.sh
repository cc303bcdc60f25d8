#!/bin/sh
# Windows programs of a cross build, under wine, in a wine prefix of the build's own:
#   wine-run.sh PREFIX PROGRAM [ARG...]   runs PROGRAM, with its exit status
#   wine-run.sh PREFIX --start            makes PREFIX if it is not there yet, and keeps
#                                         its wineserver running until --stop (or until
#                                         no program has run for 10 minutes)
#   wine-run.sh PREFIX --stop             stops that wineserver
# A wine program starts in a fraction of the time when the wineserver is already up.
# Programs run headless, without wine's own diagnostics; Mono and Gecko are never
# installed into a new prefix (nothing here needs them, and their install would look
# for a display).
set -eu
[ $# -ge 2 ] || { echo "usage: wine-run.sh PREFIX PROGRAM [ARG...] | --start | --stop" >&2; exit 2; }
WINEPREFIX=$1
shift
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

case $WINEPREFIX in
/*) ;;
*) WINEPREFIX=$PWD/$WINEPREFIX ;;
esac

# Wine starts its own services at a prefix's first program and keeps them while the
# server runs; started here with nothing of ours open, they never hold the output of
# whoever started this (CTest would wait for them).
quietly() { "$@" </dev/null >/dev/null 2>&1; }

case $1 in
--start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        quietly wine wineboot --init || { echo "wine-run.sh: cannot make $WINEPREFIX" >&2; exit 1; }
    fi
    # A server left from making the prefix, or from a run that never reached --stop,
    # would not persist as long: it gives way to one that does.
    quietly wineserver -k || true
    quietly wineserver -p600
    quietly wine cmd /c exit
    ;;
--stop)
    quietly wineserver -k || true
    ;;
*)
    exec wine "$@"
    ;;
esac
