#!/usr/bin/env bash
# Assembles the virtual board's initramfs (cpio newc, uncompressed).
#
#   vm/initramfs/make-initramfs.sh --tree KERNEL_TREE --out FILE.cpio
#       [--modules DIR] [--programs DIR] [--busybox]
#
# Contents: /init (init.cpp, static armhf, built once into the cache),
# /lib/modules/panel/*.ko from --modules, /bin/* (executable files) from
# --programs, /bin/busybox with --busybox (Debian's busybox-static:armhf,
# fetched once into the cache). The archive is written with the kernel
# tree's gen_init_cpio, so it needs no root for /dev/console.
set -euo pipefail

die() { echo "make-initramfs: $*" >&2; exit 1; }
note() { echo "make-initramfs: $*" >&2; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly cache=${PANEL_CACHE:-$HOME/.cache/panel}
tree='' out='' modules='' programs='' busybox=0
while [[ $# -gt 0 ]]; do
	case $1 in
	--tree) tree=$2; shift 2 ;;
	--out) out=$2; shift 2 ;;
	--modules) modules=$2; shift 2 ;;
	--programs) programs=$2; shift 2 ;;
	--busybox) busybox=1; shift ;;
	*) die "unknown argument '$1'" ;;
	esac
done
[[ -n $tree && -n $out ]] || die "usage: $0 --tree DIR --out FILE [--modules DIR] [--programs DIR] [--busybox]"
[[ -z $modules || -d $modules ]] || die "no module folder $modules"
[[ -z $programs || -d $programs ]] || die "no program folder $programs"

. "$here/../../scripts/lib/ensure-packages.sh"

ensure_packages g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf \
	libc6-dev-armhf-cross libstdc++-12-dev-armhf-cross gcc
mkdir -p "$cache/init" "$cache/busybox"

# /init, rebuilt only when its source changes.
init_key=$(cat "$here/init.cpp" | sha256sum | cut -c1-16)
init_bin=$cache/init/init-$init_key
if [[ ! -x $init_bin ]]; then
	note "building init"
	arm-linux-gnueabihf-g++ -std=c++20 -static -O2 -Wall -Wextra -Werror \
		-o "$init_bin.tmp.$$" "$here/init.cpp"
	mv "$init_bin.tmp.$$" "$init_bin"
fi

# The cpio writer of the kernel tree (built with the kernel; else build it).
gen=$tree/usr/gen_init_cpio
if [[ ! -x $gen ]]; then
	gen=$cache/init/gen_init_cpio
	[[ -x $gen ]] || gcc -O2 -o "$gen" "$tree/usr/gen_init_cpio.c"
fi

fetch_busybox() {
	local dir=$cache/busybox bin=$cache/busybox/root/bin/busybox
	[[ -x $bin ]] && { echo "$bin"; return; }
	exec 8>"$dir/.lock"
	flock 8
	if [[ ! -x $bin ]]; then
		note "fetching busybox-static:armhf"
		if ! dpkg --print-foreign-architectures | grep -qx armhf; then
			dpkg --add-architecture armhf
		fi
		rm -rf "$dir/dl" "$dir/root"
		mkdir -p "$dir/dl"
		if ! (cd "$dir/dl" && apt_get download -qq busybox-static:armhf); then
			apt_get update -qq
			(cd "$dir/dl" && apt_get download -qq busybox-static:armhf)
		fi
		dpkg-deb -x "$dir"/dl/busybox-static_*_armhf.deb "$dir/root"
	fi
	[[ -x $bin ]] || die "busybox-static:armhf has no bin/busybox"
	echo "$bin"
}

list=$(mktemp)
stripped=$(mktemp -d)
trap 'rm -rf "$list" "$stripped"' EXIT
{
	for d in /dev /proc /sys /tmp /bin /lib /lib/modules /lib/modules/panel; do
		echo "dir $d 0755 0 0"
	done
	echo "nod /dev/console 0600 0 0 c 5 1"
	echo "nod /dev/null 0666 0 0 c 1 3"
	echo "file /init $init_bin 0755 0 0"
	if [[ -n $modules ]]; then
		for f in "$modules"/*.ko; do
			[[ -f $f ]] || continue
			echo "file /lib/modules/panel/$(basename "$f") $(realpath "$f") 0644 0 0"
		done
	fi
	if [[ -n $programs ]]; then
		for f in "$programs"/*; do
			[[ -f $f && -x $f ]] || continue
			# Debug info only slows unpacking; nothing on the board reads it.
			s=$stripped/$(basename "$f")
			arm-linux-gnueabihf-strip -o "$s" "$f" 2>/dev/null || cp "$f" "$s"
			echo "file /bin/$(basename "$f") $s 0755 0 0"
		done
	fi
	if [[ $busybox -eq 1 ]]; then
		echo "file /bin/busybox $(fetch_busybox) 0755 0 0"
	fi
} >"$list"

# Left uncompressed: the debug kernel, under emulation, takes about 10 s to
# inflate 6 MB of gzip and 2 s to unpack the same archive uncompressed.
"$gen" "$list" >"$out.tmp.$$"
mv "$out.tmp.$$" "$out"
