#!/usr/bin/env bash
# Checks what Windows' loader and QMM2 see of a built plugin DLL:
#   - a DLL of the architecture named: PE32 for i386 (win32) or PE32+ for x86-64 (win64);
#   - the seven entry points as its only exports, undecorated C names as QMM2 looks them
#     up (a __stdcall name, QMM_Query@4, or a C++ name is not found);
#   - only Windows' own DLLs imported: a DLL that needs MinGW's libgcc, libstdc++ or
#     winpthread fails to load on a server, which says no more than "DLL load failed";
#   - loaded at a random address (DYNAMIC_BASE; HIGH_ENTROPY_VA as well on win64) and
#     its data never executed (NX_COMPAT).
# Usage: check_dll.sh OBJDUMP win32|win64 PLUGIN.dll   (OBJDUMP: MinGW's objdump)
# Exit 0 when all hold; 1, saying which not, when one does not or the file is no DLL;
# 2 on a wrong call.
set -euo pipefail

usage="usage: check_dll.sh OBJDUMP win32|win64 PLUGIN.dll"
[ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }
objdump=$1 arch=$2 dll=$3
case $arch in
win32) format=pei-i386 magic='010b	(PE32)' ;;
win64) format=pei-x86-64 magic='020b	(PE32+)' ;;
*) echo "check_dll: unknown architecture '$arch' ($usage)" >&2; exit 2 ;;
esac
[ -f "$dll" ] || { echo "check_dll: $dll: no such file" >&2; exit 1; }
export LC_ALL=C

if ! dump=$("$objdump" -p "$dll" 2>/dev/null) || ! grep -q '^Magic' <<<"$dump"; then
    echo "check_dll: $dll: not a PE file" >&2
    exit 1
fi

failed=0
fail() { echo "check_dll: $dll: $*" >&2; failed=1; }

# The header's two words and a flag block, as objdump prints them.
header_value() { sed -n "s/^$1[[:space:]]\+\([0-9a-fx]\+\).*/\1/p" <<<"$dump" | head -n1; }

if ! grep -q "file format $format\$" <<<"$dump" || ! grep -qF "Magic			$magic" <<<"$dump"; then
    fail "not a $arch DLL ($(sed -n 's/.*file format //p' <<<"$dump" | head -n1))"
fi
characteristics=$(header_value Characteristics)
(( characteristics & 0x2000 )) || fail "not a DLL (Characteristics $characteristics)"

dll_characteristics=0x$(header_value DllCharacteristics)
flag() {
    (( dll_characteristics & $2 )) || fail "not $1 (DllCharacteristics $dll_characteristics)"
}
flag DYNAMIC_BASE 0x40
flag NX_COMPAT 0x100
[ "$arch" = win32 ] || flag HIGH_ENTROPY_VA 0x20

# The seven entry points every host looks up, listed once for both checks.
expected=$(sort "$(dirname "$0")/entry_points.txt")
exported=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' <<<"$dump" |
           sort)
if [ "$exported" != "$expected" ]; then
    fail "exports differ from the seven entry points:"
    diff <(echo "$expected") <(echo "$exported") >&2 || true
fi

# An export is an address in the image: one outside it (the link-time optimiser drops
# a function that only a module-definition file names, and its entry is left pointing
# at nothing) fails at the first call, or as a missing entry point.
size_of_image=0x$(header_value SizeOfImage)
while read -r ordinal rva; do
    (( 0x$rva > 0 && 0x$rva < size_of_image )) ||
        fail "export $ordinal points outside the image (RVA 0x$rva)"
done < <(sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA$/\1 \2/p' <<<"$dump")

# Windows' own DLLs that a plugin may need: the kernel, the C library every Windows
# has, the system services (whose random numbers seed the stack protector's canary),
# and the sockets library.
allowed=" kernel32.dll msvcrt.dll advapi32.dll ws2_32.dll "
for imported in $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump"); do
    lower=$(tr 'A-Z' 'a-z' <<<"$imported")
    [[ $allowed == *" $lower "* ]] || fail "imports $imported, not one of Windows' own DLLs"
done

[ $failed -eq 0 ] && echo "check_dll: $dll: ok"
exit $failed
