# make demo | make test | make build | make bench
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Let ccache share objects between clones and build folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: setup build test demo bench bench-quick clean windows

setup:
	@scripts/setup

build: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) $(BUILD_TARGETS)

test: build
	scripts/test

# Only the programs it runs, so a first demo need not compile every test.
demo: BUILD_TARGETS = --target programs
demo: build
	scripts/demo

# The Windows programs and their tests, cross-built with mingw-w64 (they run under Wine).
WINDOWS_BUILD ?= build-windows
WINDOWS_TARGETS ?= --target windows
windows: setup
	scripts/windows-deps
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DTAVRIX_GUI=OFF >/dev/null
	nice -n 10 cmake --build $(WINDOWS_BUILD) -j $(JOBS) $(WINDOWS_TARGETS)

bench: build
	scripts/bench

# The main rows with fewer rounds: export, export to spool, upload, the
# two-year sync and the window's cold start.
bench-quick: build
	BENCH_QUICK=1 scripts/bench tally_export sync upload window_cold_start

clean:
	rm -rf $(BUILD) build-*
