#!/usr/bin/env bash
# Cross-builds the programs that run inside the virtual board (vm/programs: tools, tests/board, the stand-in's tests, the demo) as
# static armhf executables into OUT_DIR, ready for run-board.sh --programs.
#
#   vm/build-programs.sh OUT_DIR [TARGET...]
#
# With TARGETs (e.g. vm_selftest) only those programs are built.
# The CMake build tree is kept in ${PANEL_CACHE:-$HOME/.cache/panel}/vm-programs.
set -euo pipefail

die() { echo "build-programs: $*" >&2; exit 1; }
[[ $# -ge 1 ]] || die "usage: $0 OUT_DIR [TARGET...]"

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/.." && pwd)
cache=${PANEL_CACHE:-$HOME/.cache/panel}
mkdir -p "$1"
out=$(cd "$1" && pwd)
shift
targets=()
for t in "$@"; do
	targets+=(--target "$t")
done

. "$top/scripts/lib/ensure-packages.sh"
ensure_packages cmake ninja-build g++-arm-linux-gnueabihf libc6-dev-armhf-cross \
	libstdc++-12-dev-armhf-cross

# One build tree per checkout and output folder.
build=$cache/vm-programs/$(echo "$top $out" | sha256sum | cut -c1-16)
cmake -S "$top/vm/programs" -B "$build" -G Ninja \
	-DCMAKE_TOOLCHAIN_FILE="$top/cmake/armhf-toolchain.cmake" \
	-DPANEL_VM_PROGRAMS_DIR="$out" >/dev/null
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
