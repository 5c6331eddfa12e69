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
	qemu-system-arm linux-source-6.1 linux-source-6.12
)

missing=()
for p in "${packages[@]}"; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
	echo "install-deps: missing ${missing[*]}; run as root or install them" >&2
	exit 1
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
