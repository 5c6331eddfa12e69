#!/usr/bin/env bash
# Installs, through apt-get, whatever the build and the tests need and this
# machine lacks. Quiet and idempotent: a machine that has everything only
# pays for a few dpkg queries.
set -euo pipefail

packages=(
	make gcc g++ cmake ninja-build pkg-config bc bison flex cpio xz-utils kmod rsync
	libelf-dev libssl-dev libgtest-dev libgmock-dev libfmt-dev sparse
	gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf
	libc6-dev-armhf-cross libstdc++-12-dev-armhf-cross
	qemu-system-arm qemu-user linux-source-6.1 linux-source-6.12
	clang-format clang-tidy cppcheck clang libclang-rt-14-dev python3 ccache
	libevdev-dev libasio-dev nlohmann-json3-dev libtomlplusplus-dev libcli11-dev
	libevdev-dev:armhf libsystemd-dev
	libcpp-httplib-dev chromium
)

# The board's programs link Debian's armhf libraries (libevdev-dev:armhf);
# a fresh Debian 12 knows only its own architecture.
if ! dpkg --print-foreign-architectures | grep -qx armhf && [ "$(id -u)" -eq 0 ]; then
	dpkg --add-architecture armhf
fi

. "$(dirname "$0")/lib/ensure-packages.sh"
ensure_packages "${packages[@]}"

# The page's browser tests run under node with packages from npm; a node
# installed otherwise than from Debian brings its own npm.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
	ensure_packages nodejs npm
fi
