#!/bin/sh
# Installs from Debian 12's archive, unattended, what a command of the
# Makefile needs, and nothing when it is all there:
#   install-deps.sh run          build quorl.scr and run it under Wine (make run)
#   install-deps.sh linux        build the Linux hack and run it (make run-linux, install)
#   install-deps.sh run linux test bench   ...and build and run every test (make test,
#                                          which runs make bench QUICK=1 among them)
#   install-deps.sh run linux dist   the downloads (make dist)
#   install-deps.sh run linux bench  measure both (make bench)
#   install-deps.sh wayland      run quorl-wayland on a private headless sway (make run-wayland)
#   install-deps.sh web          the page, its tests and benchmark in real browsers (make run-web)
# apt's output goes to build/install-deps.log; each step prints one line,
# and a step that fails prints the log's last lines.
set -eu

# One line per group; a package joins the group of the command that needs it.
# Its runner grabs the screen with Pillow and sends keys through XTEST with
# python3-xlib (tools/quorl_support/display.py), as every X test does.
group_run="g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686 cmake make
           wine wine32:i386 xvfb xdotool python3 python3-psutil python3-numpy python3-pil
           python3-xlib"
# The Linux hack (x11/): Xlib's headers, a private Xvfb for make run-linux.
# quorl-wayland (wayland/): libwayland-client and wayland-scanner, the XML of
# xdg-shell and its kin, and of KDE's idle protocol (plasma-wayland-protocols;
# the layer shell's, wlroots' input inhibitor's and the virtual pointer's
# XML are in wayland/protocols/); sd-bus (libsystemd-dev) for --idle's
# session bus.
group_linux="g++ cmake make libx11-dev xvfb python3 python3-psutil python3-numpy python3-pil
             python3-xlib pkg-config libwayland-dev wayland-protocols plasma-wayland-protocols libsystemd-dev"
# The tests: GoogleTest (Debian's amd64 build for the host trees, its
# sources for the Windows tree to build), the fuzzer (clang), the hack's
# reliability tests (X-Resource counts, xwininfo), the hack under the real
# daemon (xscreensaver, xrandr), and the packages' tests; pytest runs the
# Python tests, numpy and Pillow read their pictures; the manual page read
# as man shows it, and the hostile shell's German locale; quorl-wayland's
# under headless sway and weston (grim, wtype, swayidle), the lock recipe
# (swaylock), and on the other compositors users run (phoc, KWin, mutter,
# cage; mutter on a private session bus, dbus-run-session, and its input
# through its RemoteDesktop service with GLib's D-Bus client, python3-gi);
# the commands of the README and docs/ found in their Markdown (python3-markdown-it) and run
# side by side (python3-pytest-xdist); the autostart entry checked with
# desktop-file-validate (desktop-file-utils); --idle on GNOME Shell
# (gnome-shell) and under KDE's lock, whose greeter KWin starts (qtwayland5,
# plasma-workspace, layer-shell-qt): 11 s and 20 s more of installing,
# 64 MB and 176 MB more to fetch.
group_test="g++ googletest libgtest-dev clang libclang-rt-14-dev imagemagick libx11-dev libxres-dev x11-utils
            xscreensaver x11-xserver-utils fakeroot dpkg-dev lintian
            python3-pytest python3-numpy python3-pil python3-xlib man-db locales sway grim wtype swayidle weston
            swaylock phoc kwin-wayland mutter cage python3-seccomp dbus-daemon python3-dbus python3-gi
            python3-markdown-it python3-pytest-xdist desktop-file-utils gnome-shell qtwayland5 plasma-workspace
            layer-shell-qt"
# (python3-seccomp: a test makes one system call of quorl-wayland's fail,
# signalfd, to see it say so and stop. dbus-daemon, python3-dbus and
# python3-gi: the lock recipe's before-sleep, against a stand-in for logind,
# since there is no systemd where the tests run, on a private bus.)
# make dist: CPack's .deb, its Depends computed by dpkg-shlibdeps.
group_dist="fakeroot dpkg-dev"
group_bench="g++ libbenchmark-dev valgrind xscreensaver-data-extra"
# A private headless sway and its screenshots (make run-wayland, the bench).
group_wayland="sway grim python3 python3-psutil python3-pil"
# The browser's page (web/): emscripten (it brings clang, lld, llvm and
# binaryen), terser to minify its script, node to run its module alone in
# the tests, the browsers its tests and bench drive (WebKit through
# WebKitGTK's driver, on a private Xvfb, whose module needs numpy and python3-xlib; Firefox
# over WebDriver BiDi, a websocket), Pillow for their pictures; ImageMagick
# makes the README's animations; the page's tests read the documents'
# Markdown (python3-markdown-it) as the other trees' do.
group_web="cmake make python3 emscripten nodejs chromium chromium-driver firefox-esr webkit2gtk-driver xvfb
           python3-selenium python3-websocket python3-pytest python3-numpy python3-pil python3-xlib imagemagick terser
           python3-markdown-it"

[ $# -gt 0 ] || set -- run
wanted=""
for group in "$@"; do
    case "$group" in
        run) wanted="$wanted $group_run" ;;
        linux) wanted="$wanted $group_linux" ;;
        test) wanted="$wanted $group_test" ;;
        dist) wanted="$wanted $group_dist" ;;
        bench) wanted="$wanted $group_bench" ;;
        wayland) wanted="$wanted $group_wayland" ;;
        web) wanted="$wanted $group_web" ;;
        *) echo "install-deps.sh: no group '$group' (run, linux, test, dist, bench, wayland, web)" >&2; exit 2 ;;
    esac
done

missing=""
for package in $wanted; do
    case " $missing " in *" $package "*) continue ;; esac
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q ' installed$' \
        || missing="$missing $package"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Quorl needs packages that are not installed:$missing. As root, run:" >&2
    echo "  dpkg --add-architecture i386 && apt-get update && apt-get install -y --no-install-recommends$missing" >&2
    exit 1
fi

root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/build"
log="$root/build/install-deps.log"
: > "$log"

step() {
    what=$1
    shift
    echo "install-deps: $what"
    echo "== $what: $*" >> "$log"
    if ! "$@" >> "$log" 2>&1; then
        echo "install-deps: failed: $what; the end of $log:" >&2
        tail -n 25 "$log" >&2
        exit 1
    fi
}

export DEBIAN_FRONTEND=noninteractive
case "$missing" in
    *:i386*) dpkg --print-foreign-architectures | grep -qx i386 \
                 || step "adding the i386 architecture (for wine32)" dpkg --add-architecture i386 ;;
esac
step "updating the package lists" apt-get update
# shellcheck disable=SC2086
step "installing$missing" apt-get install -y --no-install-recommends $missing
echo "install-deps: done (apt's output: $log)"
