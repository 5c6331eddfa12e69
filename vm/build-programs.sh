#!/usr/bin/env bash
# Cross-builds the programs that run inside the virtual board (vm/programs:
# tools, tests/board on vm/harness, the stand-in's client and tests, the
# demo, the page's agent) as static armhf executables into OUT_DIR, ready
# for run-board.sh --programs.
#
#   vm/build-programs.sh OUT_DIR [TARGET...]
#
# With TARGETs (e.g. vm_selftest) only those programs are built.
#
# Built programs are cached in ${PANEL_CACHE:-$HOME/.cache/panel}/vm-programs/
# under a key of what goes into them: the contents of every source folder the
# build reads, the toolchain file, this script and the cross compiler's and
# CMake's versions. Any checkout with the same sources, a fresh clone too,
# copies them from there without building. A build that misses the cache runs
# in a CMake tree kept per checkout (build/vm-programs-tree), so a changed
# source rebuilds only what depends on it.
set -euo pipefail

die() { echo "build-programs: $*" >&2; exit 1; }
note() { echo "build-programs: $*" >&2; }
[[ $# -ge 1 ]] || die "usage: $0 OUT_DIR [TARGET...]"

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/.." && pwd)
cache=${PANEL_CACHE:-$HOME/.cache/panel}/vm-programs
mkdir -p "$1" "$cache"
out=$(cd "$1" && pwd)
shift
targets=("$@")

. "$top/scripts/lib/ensure-packages.sh"
ensure_packages cmake ninja-build g++-arm-linux-gnueabihf libc6-dev-armhf-cross \
	libstdc++-12-dev-armhf-cross ccache
. "$top/scripts/lib/compiler-cache.sh"
use_compiler_cache "$top"

# Everything the build reads. A folder added to vm/programs/CMakeLists.txt
# belongs here too.
inputs=(vm/programs tools tests/board vm/harness vm/padsim/client vm/padsim/tests vm/board-tools
	vm/demo vm/agent bench/CMakeLists.txt bench/board
	packaging/60-panel.rules
	service cmake/armhf-toolchain.cmake vm/build-programs.sh)

# key: sha256 over the path and content of each input file, and the tools.
content_key() {
	(
		cd "$top"
		find "${inputs[@]}" -type f ! -name '*~' ! -name '.*' -print0 | LC_ALL=C sort -z |
			xargs -0 sha256sum
		arm-linux-gnueabihf-g++ --version | head -n 1
		dpkg-query -W -f='${Package} ${Version}\n' libc6-dev-armhf-cross \
			libstdc++-12-dev-armhf-cross libevdev-dev:armhf libasio-dev nlohmann-json3-dev \
			libtomlplusplus-dev libcli11-dev 2>/dev/null || true
		cmake --version | head -n 1
	) | sha256sum | cut -c1-20
}

# copy_programs FROM TO [NAME...]: the executables of FROM (or the NAMEd ones).
copy_programs() {
	local from=$1 to=$2 f
	shift 2
	if [[ $# -eq 0 ]]; then
		for f in "$from"/*; do
			if [[ -f $f && -x $f ]]; then cp -p "$f" "$to/"; fi
		done
	else
		for f in "$@"; do
			[[ -x $from/$f ]] || return 1
			cp -p "$from/$f" "$to/"
		done
	fi
	return 0
}

key=$(content_key)
entry=$cache/$key
if [[ -f $entry/.complete ]] && copy_programs "$entry" "$out" "${targets[@]}"; then
	touch "$entry/.complete"
	note "programs of these sources are cached ($key); nothing to build"
	exit 0
fi

# One build tree per checkout (its paths are the checkout's).
build=$top/build/vm-programs-tree
staging=$build/programs
target_args=()
for t in "${targets[@]}"; do
	target_args+=(--target "$t")
done
jobs=${PANEL_JOBS:-$(nproc)}
note "building (cache key $key)"
cmake -S "$top/vm/programs" -B "$build" -G Ninja \
	-DCMAKE_TOOLCHAIN_FILE="$top/cmake/armhf-toolchain.cmake" \
	-DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	-DPANEL_VM_PROGRAMS_DIR="$staging" >/dev/null
cmake --build "$build" --parallel "$jobs" "${target_args[@]}"
copy_programs "$staging" "$out" "${targets[@]}"

# Every file of the checkout the compiler read must be part of the key, or a
# cached build could be stale.
# (The compiler cache writes paths under the checkout relative to the build
# tree. What CMake generates in the build tree is made from inputs.)
outside=$(ninja -C "$build" -t deps | sed -n 's/^ \{1,\}//p' | sort -u |
	(cd "$build" && xargs -r -d '\n' realpath -m --) | { grep "^$top/" || true; } | { grep -v "^$build/" || true; } | sed "s|^$top/||" |
	sort -u | while read -r f; do
		inside=0
		for i in "${inputs[@]}"; do
			[[ $f == "$i" || $f == "$i"/* ]] && inside=1
		done
		[[ $inside -eq 1 ]] || echo "$f"
	done)
[[ -z $outside ]] || die "the build reads files the cache key leaves out (add them to inputs):
$outside"

# A build of every program fills the cache; partial builds do not.
if [[ ${#targets[@]} -eq 0 ]]; then
	tmp=$cache/.tmp.$$
	rm -rf "$tmp"
	mkdir -p "$tmp"
	copy_programs "$staging" "$tmp"
	touch "$tmp/.complete"
	if [[ -d $entry ]]; then
		rm -rf "$tmp"
	else
		mv "$tmp" "$entry" 2>/dev/null || rm -rf "$tmp"
	fi
	# Keep the eight most recently used entries.
	ls -1dt "$cache"/*/.complete 2>/dev/null | tail -n +9 | while read -r stale; do
		rm -rf "$(dirname "$stale")"
	done
fi
