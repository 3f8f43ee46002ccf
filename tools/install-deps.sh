#!/bin/sh
# Installs what building and testing Quorl needs on Debian 12, unattended.
# Does nothing when every tool is already there.
set -eu

packages="g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686 \
wine wine32:i386 xvfb xdotool imagemagick x11-apps \
python3 cmake make g++ googletest libbenchmark-dev \
clang libclang-rt-14-dev xscreensaver-data-extra valgrind"
packages="$packages libx11-dev"  # the Linux hack (x11/): Xlib's headers and library
packages="$packages xscreensaver x11-xserver-utils python3-psutil"  # the hack under the daemon: xrandr, xsetroot

have_all() {
    for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-windres python3 wine Xvfb \
                xdotool /usr/bin/convert xwd cmake g++ clang; do
        command -v "$tool" >/dev/null 2>&1 || return 1
    done
    dpkg -s wine32:i386 googletest libbenchmark-dev libclang-rt-14-dev \
        xscreensaver-data-extra valgrind libx11-dev >/dev/null 2>&1 || return 1
    dpkg -s xscreensaver x11-xserver-utils python3-psutil >/dev/null 2>&1 || return 1
    [ -d /usr/src/googletest ] || return 1
}

have_all && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Quorl needs packages that are not installed. As root, run:" >&2
    echo "  dpkg --add-architecture i386 && apt-get update && apt-get install -y --no-install-recommends $packages" >&2
    exit 1
fi

echo "Installing build and test packages (once per machine)..."
export DEBIAN_FRONTEND=noninteractive
dpkg --add-architecture i386
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $packages
