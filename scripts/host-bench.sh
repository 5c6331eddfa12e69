#!/usr/bin/env bash
# Host bench: configures, builds and runs the host tests under both presets,
# host-asan (AddressSanitizer + UBSan) and host-tsan (ThreadSanitizer),
# installing what is missing first. Usage: scripts/host-bench.sh [preset...]
# The presets build side by side (each build's output goes to its log under
# build/, shown when it fails), then their tests run one preset after the
# other, as many at once as there are cores. The output ends with the
# combined count and each preset's ctest summary.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

packages=(cmake ninja-build make gcc g++ libgtest-dev libfmt-dev util-linux ccache)
. "$(dirname "$0")/lib/ensure-packages.sh"
ensure_packages "${packages[@]}"
. "$(dirname "$0")/lib/compiler-cache.sh"
use_compiler_cache "$top"

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(host-asan host-tsan)
jobs=$(nproc)

# ThreadSanitizer of GCC 12 cannot map its shadow memory when the kernel
# randomises mmap with more than 28 bits; it then needs ASLR off.
run_tests() {
	local preset=$1
	if [ "$preset" = host-tsan ] && [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ] &&
		setarch "$(uname -m)" -R true 2>/dev/null; then
		setarch "$(uname -m)" -R ctest --preset "$preset" -j "$jobs"
	else
		ctest --preset "$preset" -j "$jobs"
	fi
}

build_preset() {
	local preset=$1
	cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"
}

start=$SECONDS
mkdir -p build
declare -A pids
for preset in "${presets[@]}"; do
	build_preset "$preset" >"build/$preset.build.log" 2>&1 &
	pids[$preset]=$!
done
declare -A built
for preset in "${presets[@]}"; do
	if wait "${pids[$preset]}"; then
		built[$preset]=1
	else
		built[$preset]=0
	fi
done
build_s=$((SECONDS - start))
echo "host bench: built ${presets[*]} in $build_s s"

status=0
passed=0
failed=0
summaries=()
for preset in "${presets[@]}"; do
	echo "== $preset"
	if [ "${built[$preset]}" != 1 ]; then
		cat "build/$preset.build.log"
		echo "host-bench: $preset did not build" >&2
		summaries+=("$preset: build failed")
		failed=$((failed + 1))
		status=1
		continue
	fi
	tests_start=$SECONDS
	log=$(mktemp)
	run_tests "$preset" 2>&1 | tee "$log"
	[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
	summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
	rm -f "$log"
	if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
		failed=$((failed + BASH_REMATCH[1]))
		passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
	else
		summary="no test summary"
		failed=$((failed + 1))
		status=1
	fi
	summaries+=("$preset: $summary (tests $((SECONDS - tests_start)) s)")
done

echo "host bench: $passed passed, $failed failed ($((SECONDS - start)) s, of which building $build_s s)"
printf '%s\n' "${summaries[@]}"
exit $status
