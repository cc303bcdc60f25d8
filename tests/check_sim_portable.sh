#!/usr/bin/env bash
# Checks that a built shalvek-sim starts on the servers the packed README promises it
# to, whatever the build machine was:
#   - it needs no library but libc.so.6, libdl.so.2, libpthread.so.0 and libgcc_s.so.1
#     (every glibc system has these four; libstdc++ it must carry itself);
#   - no glibc symbol version newer than GLIBC_2.28 (Debian 10, Ubuntu 20.04, RHEL 8);
#   - no libgcc_s symbol version newer than GCC_7.0.0 (the libgcc_s of GCC 8, on those
#     same systems).
# Every offending library and symbol is named, each on a line of its own.
# Usage: check_sim_portable.sh PROGRAM
# Exit 0 when all hold (one line on stdout: what the program needs); 1 when one does not;
# 2 when PROGRAM is missing or no ELF file.
set -euo pipefail
export LC_ALL=C

glibc_limit=GLIBC_2.28
gcc_limit=GCC_7.0.0
allowed="libc.so.6 libdl.so.2 libpthread.so.0 libgcc_s.so.1"

me=check_sim_portable
[ $# -eq 1 ] || { echo "usage: check_sim_portable.sh PROGRAM" >&2; exit 2; }
prog=$1
[ -f "$prog" ] && [ -r "$prog" ] || { echo "$me: $prog: no such file" >&2; exit 2; }
readelf -h "$prog" >/dev/null 2>&1 || { echo "$me: $prog: not an ELF file" >&2; exit 2; }

failed=0
fail() { echo "$me: $prog: $*" >&2; failed=1; }
# newer VERSION LIMIT: VERSION sorts after LIMIT.
newer() { [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n1)" = "$1" ]; }

needed=$(readelf -d -W "$prog" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
    case " $allowed " in
        *" $lib "*) ;;
        *) fail "needs $lib, beyond $allowed" ;;
    esac
done

# The symbols the program takes from its libraries, NAME@VERSION, once each.
imports=$(readelf --dyn-syms -W "$prog" | awk '$7 == "UND" && $8 ~ /@/ { print $8 }' | sort -u)
newest=
for sym in $imports; do
    version=${sym#*@}
    case $version in
        GLIBC_[0-9]*)
            if newer "$version" "$glibc_limit"; then
                fail "needs $sym, newer than $glibc_limit"
            fi
            if [ -z "$newest" ] || newer "$version" "$newest"; then newest=$version; fi ;;
        GCC_[0-9]*)
            if newer "$version" "$gcc_limit"; then
                fail "needs $sym, newer than $gcc_limit"
            fi ;;
    esac
done

[ $failed -eq 0 ] || exit 1
echo "$me: $prog: ok, needs $(echo $needed), newest ${newest:-no glibc version} (limit $glibc_limit)"
