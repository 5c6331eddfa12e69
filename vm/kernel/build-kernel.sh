#!/usr/bin/env bash
# Builds the virtual board's test kernel once and prints its build tree.
#
#   vm/kernel/build-kernel.sh 4.9|6.1|6.12[-release]
#
# A -release kernel is the production build of the same version: the same
# sources, patches and options, but without the fault catchers listed in
# release.config (lockdep and the other lock checks, KASAN, UBSAN, kmemleak,
# fault injection), which cost every lock, allocation and access their time.
# Figures measured on it are the drivers' own; the tests run on the other.
#
# The tree lives in ${PANEL_CACHE:-$HOME/.cache/panel}/kernel/linux-<name>-<key>,
# where <key> hashes what goes into it: for 6.1 and 6.12 the config fragment
# (panel.config), the patches and the version of the Debian source package;
# for 4.9 the trimmed source tarball (with its own fragment, virt-board.config)
# from ${PANEL_SHARED:-<checkout>/../shared}/kernel. A second run with the same
# inputs only prints the path. Progress goes to stderr, the make output to <tree>.log; the last line
# on stdout is the absolute tree path (zImage at arch/arm/boot/zImage,
# Module.symvers at the top, ready for `make -C <tree> M=<dir>`).
#
# PANEL_KERNEL_JOBS overrides the make job count (default: nproc).
set -euo pipefail

# Bump when the way the tree is built changes, so old trees are not reused.
readonly BUILD_FORMAT=1

die() { echo "build-kernel: $*" >&2; exit 1; }
note() { echo "build-kernel: $*" >&2; }

[[ $# -eq 1 ]] || die "usage: $0 4.9|6.1|6.12[-release]"
readonly kernel=$1
readonly version=${kernel%-release}
case $kernel in
4.9 | 6.1 | 6.12 | 4.9-release | 6.1-release | 6.12-release) ;;
*) die "unknown kernel '$kernel' (want 4.9, 6.1 or 6.12, each with or without -release)" ;;
esac

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly patch_dir=$here/patches/$version
readonly cache=${PANEL_CACHE:-$HOME/.cache/panel}
readonly jobs=${PANEL_KERNEL_JOBS:-$(nproc)}
export ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf-

. "$here/../../scripts/lib/ensure-packages.sh"

ensure_packages gcc-arm-linux-gnueabihf gcc make flex bison bc cpio xz-utils \
	patch perl kmod
if [[ $version == 4.9 ]]; then
	# The board's own kernel: upstream 4.9.337 trimmed to the virtual board,
	# carrying its fragment in the tree.
	shared=${PANEL_SHARED:-$here/../../../shared}
	readonly tarball=$shared/kernel/linux-4.9.337-virt-armv7.tar.xz
	[[ -f $tarball ]] || die "$tarball missing"
	fragment_name=virt-board.config
	source_id="tarball $(sha256sum <"$tarball" | cut -d' ' -f1)"
	fragment_text=$(tar -xJOf "$tarball" "linux-4.9.337/$fragment_name") ||
		die "$tarball holds no $fragment_name"
else
	readonly tarball=/usr/src/linux-source-$version.tar.xz
	ensure_packages "linux-source-$version" libelf-dev libssl-dev
	[[ -f $tarball ]] || die "$tarball missing after installing linux-source-$version"
	fragment_name=panel.config
	source_id="linux-source-$version $(dpkg-query -W -f='${Version}' "linux-source-$version")"
	fragment_text=$(cat "$here/$fragment_name")
fi

# The production build: every option release.config names, and every option
# whose name extends one of those (CONFIG_KASAN_INLINE under CONFIG_KASAN),
# leaves the fragment; release.config's own lines take their place.
if [[ $kernel == *-release ]]; then
	release_text=$(grep -E '^# CONFIG_[A-Za-z0-9_]+ is not set$' "$here/release.config")
	off=$(sed -E 's/^# (CONFIG_[A-Za-z0-9_]+) is not set$/\1/' <<<"$release_text" | paste -sd'|')
	fragment_text=$(grep -E -v "^(# )?($off)(_[A-Za-z0-9_]+)?[= ]" <<<"$fragment_text")
	fragment_text+=$'\n\n# --- Production build: no fault catchers (release.config) ---\n'
	fragment_text+=$release_text
	fragment_name+=" + release.config"
fi

key=$({
	echo "format $BUILD_FORMAT"
	echo "$source_id"
	echo "$fragment_text"
	if [[ -d $patch_dir ]]; then
		for p in "$patch_dir"/*.patch; do
			[[ -e $p ]] || continue
			echo "patch $(basename "$p")"
			cat "$p"
		done
	fi
} | sha256sum | cut -c1-16)

mkdir -p "$cache/kernel"
readonly tree=$cache/kernel/linux-$kernel-$key
readonly log=$tree.log

exec 9>"$tree.lock"
flock 9

if [[ -f $tree/.panel-built ]]; then
	echo "$tree"
	exit 0
fi

if [[ ! -f $tree/.panel-unpacked ]]; then
	note "unpacking $source_id into $tree"
	rm -rf "$tree" "$tree.tmp"
	mkdir -p "$tree.tmp"
	tar -xf "$tarball" -C "$tree.tmp" --strip-components=1
	if [[ -d $patch_dir ]]; then
		for p in "$patch_dir"/*.patch; do
			[[ -e $p ]] || continue
			note "applying $(basename "$p")"
			patch -p1 --batch --forward -s -d "$tree.tmp" <"$p" >&2 ||
				die "patch $p does not apply"
		done
	fi
	touch "$tree.tmp/.panel-unpacked"
	mv "$tree.tmp" "$tree"
fi

cd "$tree"
fragment=$tree/.panel-fragment.config
printf '%s\n' "$fragment_text" >"$fragment"
note "configuring (tinyconfig + $fragment_name)"
{
	make tinyconfig
	scripts/kconfig/merge_config.sh -m .config "$fragment"
	make olddefconfig
} >"$log" 2>&1 || die "configuration failed, see $log"

# Every line of the fragment must have survived Kconfig's dependencies as
# written; a silently dropped option would give a kernel that tests less.
bad=0
while IFS= read -r line; do
	if [[ $line =~ ^(CONFIG_[A-Za-z0-9_]+)=(.*)$ ]]; then
		name=${BASH_REMATCH[1]}
		if ! grep -qxF -- "$line" .config; then
			got=$(grep -E "^(# )?${name}[= ]" .config || echo "(absent)")
			note "option not applied: want '$line', .config has '$got'"
			bad=1
		fi
	elif [[ $line =~ ^#\ (CONFIG_[A-Za-z0-9_]+)\ is\ not\ set$ ]]; then
		name=${BASH_REMATCH[1]}
		if got=$(grep -E "^${name}=" .config); then
			note "option not applied: want '$line', .config has '$got'"
			bad=1
		fi
	fi
done <"$fragment"
[[ $bad -eq 0 ]] || die "the configuration does not match $fragment_name"

note "building zImage and modules with -j$jobs (log: $log)"
start=$SECONDS
if ! make -j"$jobs" zImage modules >>"$log" 2>&1 ||
	! make -j"$jobs" modules_prepare >>"$log" 2>&1; then
	tail -n 40 "$log" >&2
	die "kernel build failed, see $log"
fi
note "built in $((SECONDS - start)) s"
[[ -f arch/arm/boot/zImage && -f Module.symvers ]] ||
	die "build finished without zImage or Module.symvers"
touch .panel-built
echo "$tree"
