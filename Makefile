# make demo | make test | make build | make bench
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Let ccache share objects between clones and build folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: setup build test demo bench clean

setup:
	@scripts/setup

build: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	scripts/test

# Only the programs it runs, so a first demo need not compile every test.
demo: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target programs
	scripts/demo

bench: build
	scripts/bench

clean:
	rm -rf $(BUILD) build-*
