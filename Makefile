# The README's commands. Each first installs what a fresh machine lacks for it.
#   make run [ARGS=/c]   build quorl.scr and run it under Wine (default ARGS=/s)
#   make test            build every tree and run every test
#   make bench           measure speed, size and footprint
#   make run-linux [HACK_ARGS=...]  build and run the Linux hack quorl (build/linux)
#   make install         install the hack for xscreensaver (DESTDIR= respected)
#   make uninstall       remove what make install installed
#   make dist            the downloads in build/dist, with SHA256SUMS

ARGS ?= /s
# What a person reads: the steps, the test results and the failures in full.
# No "Entering directory" from the trees' own makes, a line per target built
# rather than per file, and of configuring only what warns.
MAKEFLAGS += --no-print-directory
CONFIGURE = cmake --log-level=NOTICE -DCMAKE_RULE_MESSAGES=OFF --preset
JOBS ?= $(shell nproc)
# Debian's Python, which has Debian's python3-psutil, with tools/ on its path
# for the support package, and no bytecode written into the source tree.
# Every Python program starts in the environment of
# tools/quorl_support/environment.py: no Wine, X or locale variable of the
# caller's shell reaches it, except DISPLAY for `make run` on a desktop.
PYTHON = env PYTHONPATH=tools /usr/bin/python3 -B -m quorl_support.environment /usr/bin/python3 -B
ON_DESKTOP = env PYTHONPATH=tools /usr/bin/python3 -B -m quorl_support.environment --keep-display \
	/usr/bin/python3 -B

.PHONY: host win32 linux fuzz build run run-linux install uninstall test bench dist clean

# One tree per preset, each after what it needs is installed. The engine
# fuzzer (fuzz) is clang's libFuzzer, in a tree of its own.
host: DEPS = run linux test
win32: DEPS = run test
linux: DEPS = linux
fuzz: DEPS = run test
host win32 linux fuzz:
	@sh tools/install-deps.sh $(DEPS)
	$(CONFIGURE) $@
	cmake --build --preset $@ -j $(JOBS)

build: host win32 linux fuzz

# Builds only the program it runs. The runner names the picture by what the
# program showed: build/screenshots/saver.png or config.png (the dialog).
run:
	@sh tools/install-deps.sh run
	$(CONFIGURE) win32
	cmake --build --preset win32 -j $(JOBS) --target quorl
	$(ON_DESKTOP) tools/winebox.py show --prefix build/wine -- build/win32/quorl.scr $(ARGS)

run-linux: linux
	$(ON_DESKTOP) tools/run_hack.py -- build/linux/quorl $(HACK_ARGS)

install: linux
	DESTDIR="$(DESTDIR)" cmake --install build/linux

# Removes what the last install put in place: the files its manifest lists,
# one a line, under the same DESTDIR (the manifest leaves DESTDIR out).
uninstall:
	@test -f build/linux/install_manifest.txt \
	    || { echo 'make uninstall: no build/linux/install_manifest.txt: nothing was installed'; exit 1; }
	@while IFS= read -r file || [ -n "$$file" ]; do \
	    echo "removing $(DESTDIR)$$file"; rm -f -- "$(DESTDIR)$$file" || exit 1; \
	done < build/linux/install_manifest.txt

# Every tree runs even when another fails, so one run shows every failure.
# The fuzzer's 30 s run beside the others, its report printed at the end.
# A line per test's result (ctest's "Start" lines left out), failures in full.
RESULTS = grep --line-buffered -Ev '^ *Start +[0-9]+: '
test: build
	@status=0; rm -f build/ctest.failed; \
	ctest --preset fuzz > build/fuzz/ctest.log 2>&1 & fuzz=$$!; \
	for preset in host win32 linux; do \
	    { ctest --preset $$preset -j $(JOBS) 2>&1 || touch build/ctest.failed; } | $(RESULTS); \
	done; \
	test ! -e build/ctest.failed || status=1; \
	wait $$fuzz || status=1; \
	$(RESULTS) build/fuzz/ctest.log; \
	exit $$status

# Builds the optimized host benchmark beside the Windows and Linux trees, then
# measures the Windows saver, then the Linux hack.
bench: win32 linux
	@sh tools/install-deps.sh run linux test bench
	$(CONFIGURE) bench
	cmake --build --preset bench -j $(JOBS)
	cmake --build --preset linux -j $(JOBS) --target bench_bare_x11
	$(PYTHON) bench/run_bench.py
	$(PYTHON) bench/hack_bench.py

# The downloads, the same bytes from every clean build of one commit: each
# tree's `dist` target builds what it packs and runs CPack into build/dist,
# which also writes SHA256SUMS there.
dist:
	@sh tools/install-deps.sh run linux dist
	rm -rf build/dist
	$(CONFIGURE) win32
	cmake --build --preset win32 -j $(JOBS) --target dist
	$(CONFIGURE) linux
	cmake --build --preset linux -j $(JOBS) --target dist

clean:
	rm -rf build
