# The README's commands. Each first installs what a fresh machine lacks.
#   make run [ARGS=/c]   build and run quorl.scr under Wine (default ARGS=/s)
#   make test            build both trees and run every test
#   make bench           measure speed, size and footprint
#   make run-linux [HACK_ARGS=...]  build and run the Linux hack quorl (build/linux)
#   make install         install the hack for xscreensaver (DESTDIR= respected)

ARGS ?= /s
JOBS ?= $(shell nproc)
SHOT = $(if $(filter /s /S -s -S s S,$(firstword $(ARGS))),saver,config)

.PHONY: deps host win32 linux build run run-linux install test bench clean

deps:
	@sh tools/install-deps.sh

host: deps
	cmake --preset host
	cmake --build --preset host -j $(JOBS)

win32: deps
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

linux: deps
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS)

build: host win32

run: win32
	python3 tools/winebox.py show --prefix build/wine --shot $(SHOT) -- build/win32/quorl.scr $(ARGS)

run-linux: linux
	python3 tools/run_hack.py -- build/linux/quorl $(HACK_ARGS)

install: linux
	DESTDIR="$(DESTDIR)" cmake --install build/linux

# Both trees run even when the first fails, so one run shows every failure.
test: build
	@status=0; \
	ctest --preset host -j $(JOBS) || status=1; \
	ctest --preset win32 -j $(JOBS) || status=1; \
	exit $$status

# Builds the optimized host benchmark beside the Windows and Linux trees, then
# measures the Windows saver, then the Linux hack.
bench: deps win32 linux
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	cmake --build --preset linux -j $(JOBS) --target bench_bare_x11
	python3 bench/run_bench.py
	python3 bench/hack_bench.py

clean:
	rm -rf build
