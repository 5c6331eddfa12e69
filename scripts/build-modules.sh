#!/usr/bin/env bash
# Builds the front-panel modules at W=1 against each kernel we support and
# fails on any compiler, sparse or modpost warning.
#
#   scripts/build-modules.sh [4.9-headers|4.9|6.1|6.12 ...]   (default: all four)
#
# Each virtual board kernel also takes -release (6.1-release: the production
# build of that kernel, which the benchmark measures on); that is never part
# of the default.
#
# 4.9-headers builds against the board's 4.9 headers (../shared/kernel, the
# configuration a board ships with); modpost may only report the pad
# operations as undefined there. 4.9, 6.1 and 6.12 are the virtual board's
# kernels (vm/kernel/build-kernel.sh): the stand-in pad driver is built first
# and its symbols resolve the pad operations; the test-only modules are built
# too (on 4.9 all but the KUnit suites, which need 5.5). Results land in
# build/modules-<version>/.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${PANEL_BUILD:-$top/build}
shared=${PANEL_SHARED:-$top/../shared}
jobs=$(nproc)

say() { printf 'build-modules: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

# Copies a source folder to where it is built, so the checkout stays clean
# and builds for several kernels can run side by side.
stage() {
	local from=$1 to=$2
	rm -rf "$to"
	mkdir -p "$to"
	(cd "$from" && tar -cf - --exclude=build --exclude=.git "${@:3}") | tar -xf - -C "$to"
}

# Fails when a build log holds a warning other than the allowed ones.
check_log() {
	local log=$1 allowed=$2 bad
	bad=$(grep -E -i 'warning:|error:' "$log" | grep -E -v "$allowed" || true)
	if [ -n "$bad" ]; then
		say "warnings in $(basename "$log"):"
		printf '%s\n' "$bad" >&2
		return 1
	fi
}

kernel_tree() {
	"$top/vm/kernel/build-kernel.sh" "$1" | tail -n 1
}

build_49_headers() {
	local out=$build/modules-4.9-headers src=$build/src-4.9-headers log=$build/build-4.9-headers.log
	stage "$top" "$src" Kbuild Makefile platform common keypad shift595
	(cd "$src" && "$shared/kernel/build-4.9.sh" W=1 modules) >"$log" 2>&1 ||
		{ tail -n 40 "$log" >&2; die "4.9-headers build failed"; }
	check_log "$log" '^WARNING: "MDrv_GPIO_[A-Za-z_]+" \[[^]]+\] undefined!$' ||
		die "4.9-headers build is not clean"
	mkdir -p "$out"
	cp "$src"/*.ko "$out"/
}

build_vm_kernel_modules() {
	local v=$1 tree out=$build/modules-$v src=$build/src-$v log=$build/build-$v.log
	tree=$(kernel_tree "$v") || die "no $v kernel tree"
	stage "$top" "$src" Kbuild Makefile platform common keypad shift595 vm/padsim tests
	local make_args=(-C "$tree" ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- W=1 -j"$jobs")
	local symbols=$src/vm/padsim/Module.symvers dir
	# The board kernels have UBSAN; ARM on 6.1 leaves out-of-tree modules
	# uninstrumented unless the build asks, so ask for ours and the tests'.
	local checked=(KBUILD_EXTRA_SYMBOLS="$symbols" UBSAN_SANITIZE=y)
	{
		make "${make_args[@]}" M="$src/vm/padsim" modules &&
		make "${make_args[@]}" M="$src" "${checked[@]}" C=1 modules &&
		for dir in "${test_module_dirs[@]}"; do
			[[ ${v%-release} == 4.9 && $dir == tests/kunit ]] && continue
			make "${make_args[@]}" M="$src/$dir" "${checked[@]}" modules ||
				exit 1
		done
	} >"$log" 2>&1 || { tail -n 40 "$log" >&2; die "$v build failed"; }
	check_log "$log" '^$' || die "$v build is not clean"
	rm -rf "$out"
	mkdir -p "$out"
	find "$src" -name '*.ko' -exec cp {} "$out"/ \;
}

# Test-only modules, each folder with a Kbuild of its own.
test_module_dirs=(tests/kmod tests/kunit vm/padsim/tests)

# A build that passed its checks is kept in ${PANEL_CACHE:-~/.cache/panel}/modules
# under a key of everything it reads: the sources below, this script, the
# kernel it was built against and the compiler and sparse. A build with a key
# that is kept is restored from there (any checkout, a fresh clone too).
module_cache=${PANEL_CACHE:-$HOME/.cache/panel}/modules
module_sources=(Kbuild Makefile platform common keypad shift595 vm/padsim tests/kmod tests/kunit
	scripts/build-modules.sh)

# build_key VERSION KERNEL_ID
build_key() {
	{
		echo "$1 $2"
		(cd "$top" && find "${module_sources[@]}" -type f ! -name '*~' -print0 | LC_ALL=C sort -z |
			xargs -0 sha256sum)
		arm-linux-gnueabihf-gcc --version | head -n 1
		sparse --version 2>/dev/null || true
	} | sha256sum | cut -c1-20
}

# cached_build VERSION: the build of VERSION, from the cache when it is there.
cached_build() {
	local v=$1 kernel_id key entry
	case $v in
	4.9-headers) kernel_id=$(sha256sum "$shared/kernel/linux-headers-4.9.337-armv7.tar.xz" | cut -c1-20) ;;
	*) kernel_id=$(basename "$(kernel_tree "$v")") || die "no $v kernel tree" ;;
	esac
	key=$(build_key "$v" "$kernel_id")
	entry=$module_cache/$v-$key.tar
	if [ -f "$entry" ]; then
		rm -rf "$build/modules-$v" "$build/src-$v"
		if tar -xf "$entry" -C "$build"; then
			touch "$entry"
			say "$v: built and checked before from these sources ($key); restored"
			return 0
		fi
	fi
	case $v in
	4.9-headers) build_49_headers ;;
	*) build_vm_kernel_modules "$v" ;;
	esac
	mkdir -p "$module_cache"
	tar -cf "$entry.tmp.$$" -C "$build" "modules-$v" "src-$v" "build-$v.log" &&
		mv "$entry.tmp.$$" "$entry"
	# Keep the sixteen most recently used builds.
	ls -1t "$module_cache"/*.tar 2>/dev/null | tail -n +17 | xargs -r rm -f
}

mkdir -p "$build"
[ $# -gt 0 ] || set -- 4.9-headers 4.9 6.1 6.12
for v in "$@"; do
	case $v in
	4.9-headers | 4.9 | 6.1 | 6.12 | 4.9-release | 6.1-release | 6.12-release) cached_build "$v" ;;
	*) die "unknown kernel version $v (4.9-headers, 4.9, 6.1 or 6.12, the last three also with -release)" ;;
	esac
	say "$v: $(cd "$build/modules-$v" && echo *.ko)"
done
