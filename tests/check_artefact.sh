#!/usr/bin/env bash
# Checks what a server's dynamic loader sees of a built plugin file, for either host:
#   - an x86 ELF shared object, 32-bit (i386) or 64-bit (x86_64);
#   - the seven entry points as its only defined dynamic symbols (both hosts look up the
#     same seven names);
#   - no STB_GNU_UNIQUE symbol: glibc never unloads a file that has one, so a host's
#     dlclose at every map change would leave its tables as they were;
#   - libc.so.6 as its only needed library;
#   - no glibc symbol version newer than GLIBC_2.4 on i386 (servers of the last twenty
#     years) or GLIBC_2.17 on x86_64 (the oldest glibc of current 64-bit servers);
#   - a classic symbol hash table (loaders before glibc 2.5 read no other) and no text
#     relocations (hardened kernels refuse to map them);
#   - full RELRO: a GNU_RELRO segment and every relocation done at load (BIND_NOW), so
#     the relocated tables turn read-only before the first event;
#   - a GNU_STACK segment that is not executable (without one, the loader would make
#     the whole server's stack executable).
# Usage: check_artefact.sh PLUGIN.so     Exit 0 when all hold; else 1, saying which not.
set -euo pipefail

so=${1:?usage: check_artefact.sh PLUGIN.so}
[ -f "$so" ] || { echo "check_artefact: no such file: $so" >&2; exit 1; }
export LC_ALL=C

failed=0
fail() { echo "check_artefact: $so: $*" >&2; failed=1; }

header=$(readelf -h "$so")
if grep -Eq '^ *Class: +ELF32$' <<<"$header"; then
    grep -Eq '^ *Machine: +Intel 80386$' <<<"$header" || fail "ELF32 but not Intel 80386"
    glibc_max=GLIBC_2.4
elif grep -Eq '^ *Class: +ELF64$' <<<"$header"; then
    grep -Eq '^ *Machine: +Advanced Micro Devices X86-64$' <<<"$header" || fail "ELF64 but not x86-64"
    glibc_max=GLIBC_2.17
else
    fail "neither ELF32 nor ELF64"
    glibc_max=GLIBC_2.4
fi
grep -Eq '^ *Type: +DYN ' <<<"$header" || fail "not a shared object"

# The seven entry points every host looks up, listed once for both checks.
expected=$(sort "$(dirname "$0")/entry_points.txt")
exported=$(nm -D --defined-only "$so" | awk '{print $NF}' | sort)
if [ "$exported" != "$expected" ]; then
    fail "defined dynamic symbols differ from the seven entry points:"
    diff <(echo "$expected") <(echo "$exported") >&2 || true
fi

unique=$(readelf -sW --dyn-syms "$so" | awk '$5 == "UNIQUE" {print $8}' | sort -u)
[ -z "$unique" ] || fail "has STB_GNU_UNIQUE symbols, which keep it loaded: $(echo $unique)"

dynamic=$(readelf -d "$so")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
[ "$needed" = "libc.so.6" ] || fail "needs '$(echo $needed)', not only libc.so.6"
grep -q '(HASH)' <<<"$dynamic" || fail "no classic (DT_HASH) symbol table"
grep -Eq '\(TEXTREL\)|TEXTREL' <<<"$dynamic" && fail "has text relocations"
grep -Eq '\(BIND_NOW\)|\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +.*\bNOW\b' <<<"$dynamic" ||
    fail "binds lazily (no BIND_NOW): not full RELRO"

segments=$(readelf -l -W "$so")
grep -Eq '^ *GNU_RELRO ' <<<"$segments" || fail "no GNU_RELRO segment"
stack=$(grep -E '^ *GNU_STACK ' <<<"$segments" || true)
if [ -z "$stack" ]; then
    fail "no GNU_STACK segment: the loader would make the stack executable"
elif grep -Eq ' RWE ' <<<"$stack"; then
    fail "asks for an executable stack"
fi

versions=$(readelf -V -W "$so" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -u -V || true)
for v in $versions; do
    newest=$(printf '%s\n%s\n' "$v" $glibc_max | sort -V | tail -n1)
    [ "$newest" = $glibc_max ] || fail "needs $v, newer than $glibc_max"
done

[ $failed -eq 0 ] && echo "check_artefact: $so: ok"
exit $failed
