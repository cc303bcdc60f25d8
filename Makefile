# The two commands of the README. Everything else is CMake's, through its presets:
#   i386  the release plugin (32-bit x86) and its tests
#   asan  the same sources and tests, native x86_64, under ASan and UBSan
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: demo test bootstrap

bootstrap:
	bash scripts/bootstrap

demo: bootstrap
	cmake --preset i386
	cmake --build --preset i386 -j $(JOBS)
	build/i386/sim/shalvek-demo

test: bootstrap
	cmake --preset i386
	cmake --build --preset i386 -j $(JOBS)
	ctest --preset i386 -j $(JOBS) --output-on-failure
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS) --output-on-failure
