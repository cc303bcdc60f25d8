#!/usr/bin/env bash
# Builds the real servers and hosts from their source archives, once per output folder:
#
#   build-engines.sh ARCHIVES OUT PRODUCT...
#
# ARCHIVES holds the archives and their SHA256SUMS; OUT receives one folder per product,
# each finished only when its stamp file `.built` is written, so a product is rebuilt
# only when that is missing. Products:
#
#   et260b        ET 2.60b GPL, i386: etded and etmain's qagame.mp.i386.so
#   etl-i386      ET:Legacy 2.85, i386: etlded.i386 and legacy's qagame.mp.i386.so
#   etl-x86_64    the same for x86_64
#   qmm2-i386     QMM2 v2.6.0: qmm2.so
#   qmm2-x86_64   QMM2 v2.6.0: qmm2_x86_64.so
#   qmm1-i386     QMM 1.1.3: qmm.so and its config reader pdb.so
#   data          the mods' data files a server needs: data/legacy (ET:Legacy's server
#                 files) and data/etmain (the same converted for ET 2.60b)
#
# Nothing of the engines' or hosts' code is kept in the project: the archives are
# unpacked under OUT/src and changed there only where they cannot run as released
# (QMM2's missing definition, QMM 1.1.3's dangling handle).
set -euo pipefail

me=build-engines.sh
die() { echo "$me: $*" >&2; exit 1; }

[ $# -ge 3 ] || die "usage: $me ARCHIVES OUT PRODUCT..."
archives=$1 out=$2
shift 2
[ -d "$archives" ] || die "$archives: no such folder"
[ -f "$archives/SHA256SUMS" ] || die "$archives/SHA256SUMS: no such file"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8

for product in "$@"; do
    case $product in
        et260b | etl-i386 | etl-x86_64 | qmm2-i386 | qmm2-x86_64 | qmm1-i386 | data) ;;
        *) die "unknown product '$product'" ;;
    esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
archives=$(cd "$archives" && pwd)
# The i386 and x86_64 builds share OUT; one builder at a time.
exec 9>"$out/.lock"
flock 9

declare -A archive_of=(
    [et]=et-2.60b-gpl-3102764.tar.xz
    [etl]=etlegacy-2.85.0-server.tar.xz
    [qmm2]=qmm2-2.6.0.tar.xz
    [qmm2sdk]=qmm_sdks-47a5788.tar.xz
    [qmm1]=qmm-1.1.3.tar.xz
    [qmm1sdk]=qmm_sdks-d8d8d83.tar.xz
)

# unpack NAME: the archive NAME, checked against its line in SHA256SUMS, unpacked into
# OUT/src/NAME (once).
unpack() {
    local file=${archive_of[$1]} dest=$out/src/$1
    [ -f "$dest/.unpacked" ] && return 0
    [ -f "$archives/$file" ] || die "$archives/$file: no such file"
    local line
    line=$(grep -E "^[0-9a-f]{64}  $file\$" "$archives/SHA256SUMS") ||
        die "$archives/SHA256SUMS: no line for $file"
    (cd "$archives" && echo "$line" | sha256sum --check --quiet --strict) >/dev/null 2>&1 ||
        die "$archives/$file: does not match its checksum in $archives/SHA256SUMS"
    rm -rf "$dest"
    mkdir -p "$dest"
    tar -xJf "$archives/$file" -C "$dest"
    touch "$dest/.unpacked"
}

# ET 2.60b without SCons: the dedicated server's and the game module's file lists of
# src/SConscript.core and src/SConscript.game.
build_et260b() {
    local dest=$1 src=$out/src/et
    unpack et
    src=$src/et-2.60b-gpl/src
    local obj=$out/obj/et260b
    rm -rf "$obj"
    mkdir -p "$obj/server" "$obj/game" "$dest"
    local cflags=(-m32 -O2 -march=i686 -fno-strict-aliasing -fcommon -DNDEBUG -w)
    local server=(server/sv_{bot,ccmds,client,game,init,main,net_chan,snapshot,world}.c
        qcommon/cm_{load,patch,polylib,test,trace}.c
        qcommon/{cmd,common,cvar,files,huffman,md4,msg,net_chan,unzip,vm,vm_interpreted}.c
        unix/{linux_signals,unix_main,unix_net,unix_shared}.c game/q_shared.c game/q_math.c
        null/null_client.c null/null_input.c null/null_snddma.c qcommon/dl_main_stubs.c
        botlib/be_aas_{bspq3,cluster,debug,entity,file,main,move,optimize,reach,route}.c
        botlib/be_aas_{routealt,routetable,sample}.c
        botlib/be_ai_{char,chat,gen,goal,move,weap,weight}.c botlib/be_ea.c
        botlib/be_interface.c botlib/l_{crc,libvar,log,memory,precomp,script,struct}.c)
    local game=(botai/ai_{cmd,dmgoal_mp,dmnet_mp,dmq3,main,script,script_actions,team}.c
        game/bg_{animation,animgroup,campaign,character,classes,misc,pmove,slidemove}.c
        game/bg_{sscript,stats,tracemap}.c
        game/g_{active,alarm,antilag,bot,buddy_list,character,client,cmds,cmds_ext}.c
        game/g_{combat,config,fireteams,items,main,match,mem,misc,missile,mover}.c
        game/g_{multiview,props,referee,save,script,script_actions,session,spawn}.c
        game/g_{stats,sv_entities,svcmds,syscalls,systemmsg,target,team,teammapdata}.c
        game/g_{trigger,utils,vote,weapon}.c game/q_math.c game/q_shared.c)
    # The game module is always loaded native, so the VM compiler's stubs (DLL_ONLY)
    # stand in for vm_x86.c; a C Sys_SnapVector for the NASM one.
    printf '%s\n' '#include <math.h>' \
        'void Sys_SnapVector(float *v) { v[0] = rintf(v[0]); v[1] = rintf(v[1]); v[2] = rintf(v[2]); }' \
        > "$obj/snapvector.c"
    (cd "$src" && printf '%s\n' "${server[@]}" | xargs -P "$jobs" -I{} sh -c \
        'gcc "$@" -c {} -o "'"$obj"'/server/$(echo {} | tr / _).o"' cc \
        "${cflags[@]}" -DDEDICATED -DBOTLIB -DDLL_ONLY)
    (cd "$src" && printf '%s\n' "${game[@]}" | xargs -P "$jobs" -I{} sh -c \
        'gcc "$@" -c {} -o "'"$obj"'/game/$(echo {} | tr / _).o"' cc \
        "${cflags[@]}" -DGAMEDLL -fPIC)
    gcc -m32 -x assembler-with-cpp -DELF -c "$src/unix/matha.spp" -o "$obj/server/matha.o"
    gcc "${cflags[@]}" -c "$obj/snapvector.c" -o "$obj/server/snapvector.o"
    gcc -m32 -no-pie -Wl,-z,noexecstack -o "$dest/etded" "$obj"/server/*.o -ldl -lm
    gcc -m32 -shared -o "$dest/qagame.mp.i386.so" "$obj"/game/*.o -lm
}

# ET:Legacy's server and mod only, with every optional feature off; IPv6 is compiled in
# only for a client build unless the flag says so.
build_etl() {
    local arch=$1 dest=$2 src=$out/src/etl
    unpack etl
    local obj=$out/obj/etl-$arch
    rm -rf "$obj"
    mkdir -p "$obj" "$dest"
    local options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_CLIENT=OFF -DBUILD_SERVER=ON
        -DBUILD_MOD=ON -DBUILD_CLIENT_MOD=OFF -DBUILD_SERVER_MOD=ON -DBUILD_MOD_PK3=OFF
        -DBUNDLED_LIBS=OFF -DINSTALL_EXTRA=OFF -DFEATURE_CURL=OFF -DFEATURE_SSL=OFF
        -DFEATURE_AUTH=OFF -DFEATURE_TRACKER=OFF -DFEATURE_AUTOUPDATE=OFF -DFEATURE_LUA=OFF
        -DFEATURE_DBMS=OFF -DFEATURE_OMNIBOT=OFF -DFEATURE_IRC_SERVER=OFF
        -DFEATURE_ANTICHEAT=OFF -DFEATURE_SERVERMDX=OFF -DCMAKE_C_FLAGS=-DFEATURE_IPV6)
    if [ "$arch" = i386 ]; then
        local lib=/usr/lib/i386-linux-gnu
        options+=(-DCROSS_COMPILE32=ON -DZLIB_LIBRARY=$lib/libz.so
            -DMINIZIP_LIBRARIES=$lib/libminizip.so -DcJSON_DIR=$lib/cmake/cJSON)
    else
        options+=(-DCROSS_COMPILE32=OFF)
    fi
    cmake -S "$src/etlegacy-2.85.0" -B "$obj" "${options[@]}" >"$obj/configure.log" 2>&1 ||
        { tail -n 30 "$obj/configure.log" >&2; die "ET:Legacy $arch: configure failed ($obj/configure.log)"; }
    make -C "$obj" -j "$jobs" etlded qagame >"$obj/build.log" 2>&1 ||
        { tail -n 30 "$obj/build.log" >&2; die "ET:Legacy $arch: build failed ($obj/build.log)"; }
    cp "$obj/etlded.$arch" "$dest/"
    cp "$obj/legacy/qagame.mp.$arch.so" "$dest/"
}

# QMM2's own Makefile, its objects and library outside the tree. v2.6.0 declares
# TheGameGhoul2InfoArray() and never defines it, so a loader resolving every symbol at
# once refuses the library: one definition is added as an extra source.
build_qmm2() {
    local arch=$1 dest=$2 src=$out/src/qmm2
    unpack qmm2
    unpack qmm2sdk
    local tree=$src/qmm2-2.6.0
    ln -sfn ../qmm2sdk/qmm_sdks "$src/qmm_sdks"
    printf '%s\n' 'class IGhoul2InfoArray;' \
        'IGhoul2InfoArray &TheGameGhoul2InfoArray() { static char none; return *reinterpret_cast<IGhoul2InfoArray *>(&none); }' \
        > "$tree/src/shalvek_ghoul2_definition.cpp"
    local obj=$out/obj/qmm2-$arch target=release64 file=qmm2_x86_64.so sub=x86_64
    if [ "$arch" = i386 ]; then target=release32 file=qmm2.so sub=x86; fi
    rm -rf "$obj"
    mkdir -p "$obj" "$dest"
    make -C "$tree" -j "$jobs" "$target" OBJ_DIR="$obj/obj" BIN_DIR="$obj/bin" \
        >"$obj/build.log" 2>&1 ||
        { tail -n 30 "$obj/build.log" >&2; die "QMM2 $arch: build failed ($obj/build.log)"; }
    cp "$obj/bin/release/$sub/$file" "$dest/"
}

# QMM 1.1.3's Makefile, the SDKs beside it as ../sdks. As released it never clears the
# handle it dlcloses, and closes each library again at shutdown.
build_qmm1() {
    local dest=$1 src=$out/src/qmm1
    unpack qmm1
    unpack qmm1sdk
    local tree=$src/qmm-1.1.3
    ln -sfn ../qmm1sdk/qmm_sdks-2018 "$src/sdks"
    grep -q 'this->hDLL = NULL; // shalvek' "$tree/CDLL.cpp" ||
        sed -i 's|^\(\s*\)setmoduleunloaded(this->hDLL);|&\n\1this->hDLL = NULL; // shalvek|' \
            "$tree/CDLL.cpp"
    grep -q 'this->hDLL = NULL; // shalvek' "$tree/CDLL.cpp" ||
        die "$tree/CDLL.cpp: no 'setmoduleunloaded(this->hDLL);' to clear the handle after"
    mkdir -p "$dest"
    make -C "$tree" clean >/dev/null 2>&1 || true
    # Its Makefile makes the output folder in a rule of its own that -j may overtake.
    mkdir -p "$tree/linux/release"
    make -C "$tree" -j "$jobs" release >"$out/qmm1-build.log" 2>&1 ||
        { tail -n 30 "$out/qmm1-build.log" >&2; die "QMM 1.1.3: build failed ($out/qmm1-build.log)"; }
    cp "$tree/linux/release/qmm.so" "$tree/linux/release/pdb.so" "$dest/"
}

# The mods' data: ET:Legacy's server files serve its mod as they are. ET 2.60b reads
# human_base.anim with seven integer columns (ET:Legacy adds a priority and fractional
# rates) and stops at weapon names it does not know in the animation script, which a
# server does not need: a script holding only a comment serves.
build_data() {
    local dest=$1 src=$out/src/etl
    unpack etl
    local from=$src/etlegacy-2.85.0/etmain
    rm -rf "$dest"
    mkdir -p "$dest/legacy" "$dest/etmain/animations/scripts"
    cp -r "$from"/. "$dest/legacy/"
    cp -r "$from/characters" "$from/weapons" "$dest/etmain/"
    cp -r "$from/animations/human" "$dest/etmain/animations/"
    awk '{
        if (NF >= 9 && $1 ~ /^[A-Za-z_0-9]+$/ && $2 ~ /^-?[0-9.]+$/) {
            printf "\t\t%s", $1
            for (i = 2; i <= 8; i++) printf "\t%d", ($i < 0 ? $i - 0.5 : $i + 0.5)
            printf "\n"
        } else print
    }' "$from/animations/human_base.anim" > "$dest/etmain/animations/human_base.anim"
    echo '// a server plays no animations' > "$dest/etmain/animations/scripts/human_base.script"
}

for product in "$@"; do
    dest=$out/$product
    [ -f "$dest/.built" ] && continue
    started=$(date +%s)
    echo "$me: building $product" >&2
    rm -rf "$dest"
    case $product in
        et260b) build_et260b "$dest" ;;
        etl-i386) build_etl i386 "$dest" ;;
        etl-x86_64) build_etl x86_64 "$dest" ;;
        qmm2-i386) build_qmm2 i386 "$dest" ;;
        qmm2-x86_64) build_qmm2 x86_64 "$dest" ;;
        qmm1-i386) build_qmm1 "$dest" ;;
        data) build_data "$dest" ;;
    esac
    touch "$dest/.built"
    echo "$me: built $product in $(( $(date +%s) - started )) s" >&2
done
