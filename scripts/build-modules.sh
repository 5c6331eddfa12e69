#!/usr/bin/env bash
# Builds the front-panel modules at W=1 against each kernel we support and
# fails on any compiler, sparse or modpost warning.
#
#   scripts/build-modules.sh [4.9-headers|4.9|6.1|6.12 ...]   (default: all four)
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
			[[ $v == 4.9 && $dir == tests/kunit ]] && continue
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

mkdir -p "$build"
[ $# -gt 0 ] || set -- 4.9-headers 4.9 6.1 6.12
for v in "$@"; do
	case $v in
	4.9-headers) build_49_headers ;;
	4.9 | 6.1 | 6.12) build_vm_kernel_modules "$v" ;;
	*) die "unknown kernel version $v (4.9-headers, 4.9, 6.1 or 6.12)" ;;
	esac
	say "$v: $(cd "$build/modules-$v" && echo *.ko)"
done
