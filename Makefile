# The README's commands. Each first installs what a fresh machine lacks for it.
#   make run [ARGS=/c]   build quorl.scr and run it under Wine (default ARGS=/s)
#   make test            build every tree and run every test
#   make bench           measure speed, size and footprint
#   make run-linux [HACK_ARGS=...]  build and run the Linux hack quorl (build/linux)
#   make install         install the hack for xscreensaver (DESTDIR= respected)
#   make dist            the downloads in build/dist, with SHA256SUMS
#   make run-web         build quorl.html (build/web) and serve it on 127.0.0.1
#   make animations      the README's moving pictures (docs/images/*.gif), from quorl-render

ARGS ?= /s
JOBS ?= $(shell nproc)
# Debian's Python, which has Debian's python3-psutil, with tools/ on its path
# for the support package, and no bytecode written into the source tree.
PYTHON = env PYTHONPATH=tools /usr/bin/python3 -B

.PHONY: host win32 linux fuzz web build run run-linux run-web animations install test bench dist clean

# One tree per preset, each after what it needs is installed. The engine
# fuzzer (fuzz) is clang's libFuzzer, in a tree of its own.
host: DEPS = run linux test
win32: DEPS = run test
linux: DEPS = linux
fuzz: DEPS = run test
web: DEPS = web
host win32 linux fuzz web:
	@sh tools/install-deps.sh $(DEPS)
	cmake --preset $@
	cmake --build --preset $@ -j $(JOBS)

build: host win32 linux fuzz web

# Builds only the program it runs. The runner names the picture by what the
# program showed: build/screenshots/saver.png or config.png (the dialog).
run:
	@sh tools/install-deps.sh run
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS) --target quorl
	$(PYTHON) tools/winebox.py show --prefix build/wine -- build/win32/quorl.scr $(ARGS)

run-linux: linux
	$(PYTHON) tools/run_hack.py -- build/linux/quorl $(HACK_ARGS)

# Serves build/web on 127.0.0.1 until Ctrl-C; with no display, shows the page
# in headless Chromium instead, saves build/screenshots/web.png and ends.
run-web: web
	$(PYTHON) tools/run_web.py

# Not part of `make test`: the pictures are checked in; the same bytes each time.
animations:
	@sh tools/install-deps.sh linux web
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS) --target quorl-render
	$(PYTHON) tools/make_animations.py build/linux/tools/render/quorl-render docs/images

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
	ctest --preset web -j $(JOBS) || status=1; \
	wait $$fuzz || status=1; \
	cat build/fuzz/ctest.log; \
	exit $$status

# Builds the optimized host benchmark beside the Windows and Linux trees, then
# measures the Windows saver, then the Linux hack.
bench: win32 linux web
	@sh tools/install-deps.sh run linux test bench web
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	cmake --build --preset linux -j $(JOBS) --target bench_bare_x11
	$(PYTHON) bench/run_bench.py
	$(PYTHON) bench/hack_bench.py
	$(PYTHON) bench/web_bench.py

# The downloads, the same bytes from every clean build of one commit: each
# tree's `dist` target builds what it packs and runs CPack into build/dist,
# which also writes SHA256SUMS there.
dist:
	@sh tools/install-deps.sh run linux dist web
	rm -rf build/dist
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS) --target dist
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS) --target dist
	cmake --preset web
	cmake --build --preset web -j $(JOBS) --target dist

clean:
	rm -rf build
