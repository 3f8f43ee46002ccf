#!/bin/sh
# Installs from Debian 12's archive, unattended, what a command of the
# Makefile needs, and nothing when it is all there:
#   install-deps.sh run          build quorl.scr and run it under Wine (make run)
#   install-deps.sh run test     ...and build and run every test (make test)
#   install-deps.sh run bench    ...and measure it (make bench)
# apt's output goes to build/install-deps.log; each step prints one line,
# and a step that fails prints the log's last lines.
set -eu

# One line per group; a package joins the group of the command that needs it.
group_run="g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686 cmake make
           wine wine32:i386 xvfb xdotool libx11-6 libxext6 libxtst6 python3 python3-psutil"
group_test="g++ googletest clang libclang-rt-14-dev imagemagick"
group_bench="g++ libbenchmark-dev valgrind xscreensaver-data-extra"

[ $# -gt 0 ] || set -- run
wanted=""
for group in "$@"; do
    case "$group" in
        run) wanted="$wanted $group_run" ;;
        test) wanted="$wanted $group_test" ;;
        bench) wanted="$wanted $group_bench" ;;
        *) echo "install-deps.sh: no group '$group' (run, test, bench)" >&2; exit 2 ;;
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
