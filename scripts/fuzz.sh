#!/usr/bin/env bash
# Builds the fuzz targets (preset host-fuzz: clang, libFuzzer, ASan + UBSan)
# and runs each for a bounded time, starting from its corpus in
# tests/fuzz/corpus/<target> (copied: the checked-in corpus stays as it is).
#
#   scripts/fuzz.sh [--seconds N] [--grow] [target...]
#
# --seconds N  how long each target runs (default 3: the test command's run)
# --grow       merge the new inputs that add coverage into the checked-in
#              corpus afterwards (for a longer run on demand)
# targets      keypad_fuzz, shift595_fuzz (default both)
#
# A finding stops its target; its input is kept in build/fuzz/artifacts/ and
# replays with build/host-fuzz/tests/fuzz/<target> <file>. Prints each
# target's executions and "N passed, N failed" (one check per target).
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. "$top/scripts/lib/ensure-packages.sh"
ensure_packages clang libclang-rt-14-dev cmake ninja-build libgtest-dev libfmt-dev ccache || exit 1
. "$top/scripts/lib/compiler-cache.sh"
use_compiler_cache "$top"

seconds=3
grow=0
targets=()
while [ $# -gt 0 ]; do
	case $1 in
	--seconds) seconds=$2; shift ;;
	--seconds=*) seconds=${1#--seconds=} ;;
	--grow) grow=1 ;;
	-h | --help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
	-*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
	*) targets+=("$1") ;;
	esac
	shift
done
[ ${#targets[@]} -gt 0 ] || targets=(keypad_fuzz shift595_fuzz)
[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "fuzz: --seconds wants a whole number above 0" >&2; exit 2; }

work=$top/build/fuzz
mkdir -p "$work/artifacts"
if ! { cmake --preset host-fuzz >"$work/configure.log" 2>&1 &&
	cmake --build build/host-fuzz --target "${targets[@]}" -j "${PANEL_JOBS:-$(nproc)}" \
		>"$work/build.log" 2>&1; }; then
	cat "$work/configure.log" "$work/build.log" | tail -n 40
	echo "0 passed, ${#targets[@]} failed"
	exit 1
fi

passed=0
failed=0
for t in "${targets[@]}"; do
	corpus=$top/tests/fuzz/corpus/${t%_fuzz}
	run=$work/$t.corpus
	rm -rf "$run"
	mkdir -p "$run"
	cp "$corpus"/* "$run"/ 2>/dev/null
	log=$work/$t.log
	build/host-fuzz/tests/fuzz/"$t" -max_total_time="$seconds" -max_len=512 -timeout=20 \
		-print_final_stats=1 -artifact_prefix="$work/artifacts/$t-" "$run" >"$log" 2>&1
	status=$?
	execs=$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
	if [ $status -eq 0 ]; then
		echo "ok - $t: ${execs:-?} executions in $seconds s, corpus of $(ls "$corpus" | wc -l) inputs, no finding"
		passed=$((passed + 1))
		if [ $grow -eq 1 ]; then
			build/host-fuzz/tests/fuzz/"$t" -merge=1 -max_len=512 "$corpus" "$run" >>"$log" 2>&1
			echo "   corpus now $(ls "$corpus" | wc -l) inputs"
		fi
	else
		grep -E 'fuzz: |ERROR|SUMMARY|runtime error' "$log" | head -n 20
		echo "not ok - $t: a finding after ${execs:-?} executions (input in build/fuzz/artifacts/, log $log)"
		failed=$((failed + 1))
	fi
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
