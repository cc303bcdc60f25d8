# The two commands of the README. Everything else is CMake's, through its presets:
#   i386    the 32-bit plugins (QMM 1.x and QMM2), their simulator and their tests
#   x86_64  the 64-bit QMM2 plugin, its simulator and its tests (native release build)
#   win32   the 32-bit Windows QMM2 DLL, its simulator and its tests, cross-built
#           (MinGW-w64) and run under wine
#   win64   the 64-bit Windows QMM2 DLL, its simulator and its tests, the same
#   asan    both front-ends and the tests, native x86_64, under ASan and UBSan
#   fuzz    clang, native x86_64: the libFuzzer targets of fuzz/, over ASan and UBSan
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: demo demo-windows test bootstrap dist fuzz bench

bootstrap:
	bash scripts/bootstrap

# Every bundled scenario against each plugin file, through the simulator of its
# architecture: a verdict a file and a total per plugin; fails if one does.
demo: bootstrap
	cmake --preset i386
	cmake --build --preset i386 -j $(JOBS) --target shalvek-sim
	cmake --preset x86_64
	cmake --build --preset x86_64 -j $(JOBS) --target shalvek-sim
	@status=0; for run in i386/shalvek_qmm i386/shalvek_qmm2_i386 x86_64/shalvek_qmm2_x86_64; do \
	    build=build/$${run%%/*}; plugin=$$build/plugin/$${run#*/}.so; \
	    echo "== $$plugin"; \
	    $$build/sim/shalvek-sim --quiet --plugin $$plugin scenarios/*.scn || status=1; \
	done; exit $$status

# The same through each Windows DLL, with the Windows simulator of its architecture,
# under wine in the build's own wine prefix.
demo-windows: bootstrap
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS) --target shalvek-sim
	cmake --preset win64
	cmake --build --preset win64 -j $(JOBS) --target shalvek-sim
	@status=0; for run in win32/shalvek_qmm2_x86 win64/shalvek_qmm2_x64; do \
	    build=$(CURDIR)/build/$${run%%/*}; plugin=$$build/plugin/$${run#*/}.dll; \
	    echo "== $$plugin"; \
	    cmake/wine-run.sh $$build/wineprefix --start || exit 1; \
	    cmake/wine-run.sh $$build/wineprefix $$build/sim/shalvek-sim.exe --quiet \
	        --plugin $$plugin scenarios/*.scn || status=1; \
	    cmake/wine-run.sh $$build/wineprefix --stop; \
	done; exit $$status

test: bootstrap
	cmake --preset i386
	cmake --build --preset i386 -j $(JOBS)
	ctest --preset i386 -j $(JOBS) --output-on-failure
	cmake --preset x86_64
	cmake --build --preset x86_64 -j $(JOBS)
	ctest --preset x86_64 -j $(JOBS) --output-on-failure
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)
	ctest --preset win32 -j $(JOBS) --output-on-failure
	cmake --preset win64
	cmake --build --preset win64 -j $(JOBS)
	ctest --preset win64 -j $(JOBS) --output-on-failure
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS) --output-on-failure
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=30

# Every fuzz target for FUZZ_SECONDS on a scratch copy of its corpus; `make test` gives
# each 30 s. FUZZ_WORK=DIR keeps the grown corpora and logs there.
FUZZ_SECONDS ?= 600
fuzz: bootstrap
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	bash fuzz/run.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_WORK)

# What each plugin file costs per event, as one table: the time through the stand-in
# host against a pass-through plugin, and the plugin's own instructions under callgrind
# with the targets they must stay within; fails when one is over. Not part of `make test`.
bench: bootstrap
	cmake --preset i386
	cmake --build --preset i386 -j $(JOBS) --target shalvek-bench shalvek-count
	cmake --preset x86_64
	cmake --build --preset x86_64 -j $(JOBS) --target shalvek-bench shalvek-count
	python3 bench/report.py --build build/i386 --build build/x86_64

# The release for admins: dist/shalvek-<version>-linux-i386.tar.gz,
# dist/shalvek-<version>-linux-x86_64.tar.gz, dist/shalvek-<version>-windows-x86.zip and
# dist/shalvek-<version>-windows-x64.zip. Their build folders are their own, so nothing
# set in a working build's cache shapes the release; only the plugins and the
# simulators are built.
dist: bootstrap
	cmake --preset i386 -B build/dist-i386 -DSHALVEK_DIST_DIR=$(CURDIR)/dist
	cmake --build build/dist-i386 --target dist -j $(JOBS)
	cmake --preset x86_64 -B build/dist-x86_64 -DSHALVEK_DIST_DIR=$(CURDIR)/dist
	cmake --build build/dist-x86_64 --target dist -j $(JOBS)
	cmake --preset win32 -B build/dist-win32 -DSHALVEK_DIST_DIR=$(CURDIR)/dist
	cmake --build build/dist-win32 --target dist -j $(JOBS)
	cmake --preset win64 -B build/dist-win64 -DSHALVEK_DIST_DIR=$(CURDIR)/dist
	cmake --build build/dist-win64 --target dist -j $(JOBS)
