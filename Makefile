# The README's commands. Each first installs what a fresh machine lacks for it.
#   make run [ARGS=/c]   build quorl.scr and run it under Wine (default ARGS=/s)
#   make test            build both trees and run every test
#   make bench           measure speed, size and footprint

ARGS ?= /s
JOBS ?= $(shell nproc)
# Debian's Python, which has Debian's python3-psutil, with tools/ on its path
# for the support package, and no bytecode written into the source tree.
PYTHON = env PYTHONPATH=tools /usr/bin/python3 -B

.PHONY: host win32 build run test bench clean

host:
	@sh tools/install-deps.sh run test
	cmake --preset host
	cmake --build --preset host -j $(JOBS)

win32:
	@sh tools/install-deps.sh run test
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

build: host win32

# Builds only the program it runs. The runner names the picture by what the
# program showed: build/screenshots/saver.png or config.png (the dialog).
run:
	@sh tools/install-deps.sh run
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS) --target quorl
	$(PYTHON) tools/winebox.py show --prefix build/wine -- build/win32/quorl.scr $(ARGS)

# Both trees run even when the first fails, so one run shows every failure.
test: build
	@status=0; \
	ctest --preset host -j $(JOBS) || status=1; \
	ctest --preset win32 -j $(JOBS) || status=1; \
	exit $$status

# Builds the optimized host benchmark beside the Windows tree, then measures.
bench: win32
	@sh tools/install-deps.sh run test bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	$(PYTHON) bench/run_bench.py

clean:
	rm -rf build
