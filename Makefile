# Quorl's make targets, one a line: what `make help`, and plain `make`, print.
##   make run [ARGS=/c]  build quorl.scr and run it under Wine (ARGS=/s; /c: the dialog)
##   make run-linux      build and run the Linux hack, quorl (HACK_ARGS=its options)
##   make run-wayland    build and run quorl-wayland (WAYLAND_ARGS=its options)
##   make run-web        build quorl.html and serve it on 127.0.0.1
##   make test           build every tree and run every test (JOBS=N cores; all)
##   make bench [QUICK=1] measure speed, size and footprint (AGAINST=DIR: beside another tree's build/; QUICK=1: short windows)
##   make dist           build the downloads into build/dist, with SHA256SUMS
##   make install        install quorl and quorl-wayland under /usr (DESTDIR=...)
##   make uninstall      remove what make install put in place (the same DESTDIR=)
##   make animations     draw the README's moving pictures, docs/images/*.gif
##   make build          build every tree below, with its tests
##   make host           the native tree, sanitized: engine tests, quorl-trace
##   make win32          the Windows tree: quorl.scr and its tests under Wine
##   make linux          the optimized Linux tree: quorl, quorl-trace, quorl-wayland
##   make fuzz           the engine fuzzer's tree (clang, libFuzzer)
##   make web            the page's tree: build/web/quorl.html and its tests
##   make deps           install the packages the targets given need (alone: run's)
##   make clean          remove build/
##   make help           this list (plain make prints it too)
# Each target that builds or runs first installs what a fresh machine lacks for it.
.DEFAULT_GOAL := help
help:
	@sed -n 's/^## //p' $(firstword $(MAKEFILE_LIST))

ARGS ?= /s
# What a person reads: the steps, the test results and the failures in full.
# No "Entering directory" from the trees' own makes, a line per target built
# rather than per file, and of configuring only what warns.
MAKEFLAGS += --no-print-directory
CONFIGURE = cmake --log-level=NOTICE -DCMAKE_RULE_MESSAGES=OFF --preset
JOBS ?= $(shell nproc)
# The one place of the version is CMakeLists.txt's project().
VERSION = $(shell sed -n 's/^project.Quorl VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# Debian's Python, which has Debian's python3-psutil, with tools/ on its path
# for the support package, and no bytecode written into the source tree.
# Every Python program starts in the environment of
# tools/quorl_support/environment.py: no Wine, X or locale variable of the
# caller's shell reaches it, except DISPLAY for `make run` on a desktop.
PYTHON = env PYTHONPATH=tools /usr/bin/python3 -B -m quorl_support.environment /usr/bin/python3 -B
ON_DESKTOP = env PYTHONPATH=tools /usr/bin/python3 -B -m quorl_support.environment --keep-display \
	/usr/bin/python3 -B

.PHONY: help deps host win32 linux fuzz web build run run-linux run-wayland run-web animations install uninstall test bench dist clean

# The packages every goal of this invocation needs, installed once, before
# anything is built (tools/install-deps.sh names the groups).
groups_host = run linux test
groups_win32 = run test
groups_linux = linux
groups_fuzz = run test
groups_web = web
groups_build = run linux test web
groups_run = run
groups_run-linux = linux
groups_run-wayland = linux wayland
groups_install = linux
groups_test = run linux test web bench
groups_bench = run linux test bench wayland web
groups_dist = run linux dist web
groups_run-web = web
groups_animations = linux web
GOALS = $(MAKECMDGOALS)
deps:
	@sh tools/install-deps.sh $(sort $(foreach goal,$(GOALS),$(groups_$(goal))))

# One tree per preset, with its tests (TESTS=OFF builds the programs only,
# needing no test packages). The engine fuzzer (fuzz) is clang's libFuzzer,
# in a tree of its own.
TESTS = ON
host win32 linux fuzz: deps
	$(CONFIGURE) $@ -DQUORL_TESTS=$(TESTS)
	cmake --build --preset $@ -j $(JOBS)

build: host win32 linux fuzz web

# Builds only the program it runs. The runner names the picture by what the
# program showed: build/screenshots/saver.png or config.png (the dialog).
run: deps
	$(CONFIGURE) win32 -DQUORL_TESTS=OFF
	cmake --build --preset win32 -j $(JOBS) --target quorl
	$(ON_DESKTOP) tools/winebox.py show --prefix build/wine -- build/win32/quorl.scr $(ARGS)

run-linux run-wayland install: TESTS = OFF
run-linux: linux
	$(ON_DESKTOP) tools/run_hack.py -- build/linux/quorl $(HACK_ARGS)

# In a Wayland session it runs there; with none, on a private headless sway,
# saving build/screenshots/wayland.png.
run-wayland: linux
	$(ON_DESKTOP) tools/run_wayland.py -- build/linux/wayland/quorl-wayland $(WAYLAND_ARGS)

# The page needs no test packages to build; its tests are browsers and Python.
web: deps
	$(CONFIGURE) web
	cmake --build --preset web -j $(JOBS)

# Serves build/web on 127.0.0.1 until Ctrl-C; with no display, shows the page
# in headless Chromium instead, saves build/screenshots/web.png and ends.
run-web: web
	$(ON_DESKTOP) tools/run_web.py

# Not part of `make test`: the pictures are checked in; the same bytes each time.
animations: deps
	$(CONFIGURE) linux -DQUORL_TESTS=OFF
	cmake --build --preset linux -j $(JOBS) --target quorl-render
	$(PYTHON) tools/make_animations.py build/linux/tools/render/quorl-render docs/images

# The files, and on uninstall then the folders the install made, once empty
# (tools/install.py lists them). A DESTDIR= given to make reaches the script
# in its environment, as make exports a variable of its command line.
install: linux
	$(PYTHON) tools/install.py install build/linux

uninstall:
	@$(PYTHON) tools/install.py uninstall build/linux

# The trees' tests side by side, each tree's log printed once it has ended,
# and a line with the totals and the time since make started
# (tools/run_tests.py).
STARTED := $(shell date +%s.%N)
test: build
	@$(PYTHON) tools/run_tests.py --jobs $(JOBS) --since $(STARTED)

# AGAINST=DIR, another tree's build folder: each bench that can also
# measures that tree's program in its turns, beside this tree's.
AGAINST_ARGS = $(if $(AGAINST),--against "$(AGAINST)")
# QUICK=1: each bench with --quick, windows of a second and single runs:
# the same measurements and tables, quickly (tests/readme runs it so).
BENCH_ARGS = $(AGAINST_ARGS) $(if $(QUICK),--quick)
# Builds the optimized host benchmark beside the Windows and Linux trees, then
# measures the Windows saver, then the Linux hack, then quorl-wayland, then
# the page.
bench: win32 linux web
	$(CONFIGURE) bench
	cmake --build --preset bench -j $(JOBS)
	cmake --build --preset linux -j $(JOBS) --target bench_bare_x11 bench_bare_wayland
	$(PYTHON) bench/run_bench.py $(BENCH_ARGS)
	$(PYTHON) bench/hack_bench.py $(BENCH_ARGS)
	$(PYTHON) bench/wayland_bench.py $(BENCH_ARGS)
	$(PYTHON) bench/web_bench.py $(if $(QUICK),--quick)

# The downloads, the same bytes from every clean build of one commit: each
# tree's `dist` target builds what it packs and runs CPack into the tree's
# dist folder; build/dist collects both, with their SHA256SUMS.
dist: deps
	$(CONFIGURE) win32 -DQUORL_TESTS=OFF
	cmake --build --preset win32 -j $(JOBS) --target dist
	$(CONFIGURE) linux -DQUORL_TESTS=OFF
	cmake --build --preset linux -j $(JOBS) --target dist
	$(CONFIGURE) web
	cmake --build --preset web -j $(JOBS) --target dist
	rm -rf build/dist
	mkdir -p build/dist
	cp build/win32/dist/quorl-$(VERSION)-win32.zip build/linux/dist/quorl_$(VERSION)_amd64.deb \
	    build/web/dist/quorl-$(VERSION)-web.zip build/dist/
	cd build/dist && sha256sum quorl* > SHA256SUMS

clean:
	rm -rf build
