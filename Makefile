# The README's commands. Each first installs what a fresh machine lacks for it.
#   make run [ARGS=/c]   build quorl.scr and run it under Wine (default ARGS=/s)
#   make test            build every tree and run every test
#   make bench           measure speed, size and footprint
#   make run-linux [HACK_ARGS=...]  build and run the Linux hack quorl (build/linux)
#   make run-wayland [WAYLAND_ARGS=...]  build and run quorl-wayland (build/linux)
#   make install         install the hack for xscreensaver (DESTDIR= respected)
#   make dist            the downloads in build/dist, with SHA256SUMS

ARGS ?= /s
JOBS ?= $(shell nproc)
# Debian's Python, which has Debian's python3-psutil, with tools/ on its path
# for the support package, and no bytecode written into the source tree.
PYTHON = env PYTHONPATH=tools /usr/bin/python3 -B

.PHONY: host win32 linux fuzz build run run-linux run-wayland install test bench dist clean

# One tree per preset, each after what it needs is installed. The engine
# fuzzer (fuzz) is clang's libFuzzer, in a tree of its own.
host: DEPS = run linux test
win32: DEPS = run test
linux: DEPS = linux
fuzz: DEPS = run test
host win32 linux fuzz:
	@sh tools/install-deps.sh $(DEPS)
	cmake --preset $@
	cmake --build --preset $@ -j $(JOBS)

build: host win32 linux fuzz

# Builds only the program it runs. The runner names the picture by what the
# program showed: build/screenshots/saver.png or config.png (the dialog).
run:
	@sh tools/install-deps.sh run
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS) --target quorl
	$(PYTHON) tools/winebox.py show --prefix build/wine -- build/win32/quorl.scr $(ARGS)

run-linux: linux
	$(PYTHON) tools/run_hack.py -- build/linux/quorl $(HACK_ARGS)

# In a Wayland session it runs there; with none, on a private headless sway,
# saving build/screenshots/wayland.png.
run-wayland: linux
	@sh tools/install-deps.sh wayland
	$(PYTHON) tools/run_wayland.py -- build/linux/wayland/quorl-wayland $(WAYLAND_ARGS)

install: linux
	DESTDIR="$(DESTDIR)" cmake --install build/linux

# Every tree runs even when another fails, so one run shows every failure.
# The fuzzer's 30 s run beside the others, its report printed at the end.
test: build
	@status=0; \
	ctest --preset fuzz > build/fuzz/ctest.log 2>&1 & fuzz=$$!; \
	ctest --preset host -j $(JOBS) || status=1; \
	ctest --preset win32 -j $(JOBS) || status=1; \
	ctest --preset linux -j $(JOBS) || status=1; \
	wait $$fuzz || status=1; \
	cat build/fuzz/ctest.log; \
	exit $$status

# Builds the optimized host benchmark beside the Windows and Linux trees, then
# measures the Windows saver, then the Linux hack.
bench: win32 linux
	@sh tools/install-deps.sh run linux test bench wayland
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	cmake --build --preset linux -j $(JOBS) --target bench_bare_x11 bench_bare_wayland
	$(PYTHON) bench/run_bench.py
	$(PYTHON) bench/hack_bench.py
	$(PYTHON) bench/wayland_bench.py

# The downloads, the same bytes from every clean build of one commit: each
# tree's `dist` target builds what it packs and runs CPack into build/dist,
# which also writes SHA256SUMS there.
dist:
	@sh tools/install-deps.sh run linux dist
	rm -rf build/dist
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS) --target dist
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS) --target dist

clean:
	rm -rf build
