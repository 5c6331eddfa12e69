#!/usr/bin/env bash
# Runs every test of the project on this machine, installing what is missing:
#   1. both modules at W=1 against the board's 4.9, and 6.1 and 6.12, warning-free
#   2. the host bench under AddressSanitizer+UBSan and under ThreadSanitizer
#   3. the virtual-board suites on real 6.1 and 6.12 kernels
# Logs go to build/test-logs/. The last line counts every check:
#   "N passed, N failed"
set -uo pipefail

top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
logs=$top/build/test-logs
mkdir -p "$logs"
passed=0
failed=0
failures=()

say() { printf '== %s\n' "$*"; }

# Adds "N passed, N failed" (the last such line of a log) to the totals, or
# counts the stage as one failed check when it printed none.
count_from() {
	local name=$1 log=$2 status=$3 line p f
	line=$(grep -a -E '[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
	if [ -n "$line" ]; then
		p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+')
		f=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+')
		passed=$((passed + p))
		failed=$((failed + f))
		if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then
			failed=$((failed + 1))
		fi
	elif [ "$status" -eq 0 ]; then
		passed=$((passed + 1))
	else
		failed=$((failed + 1))
	fi
	[ "$status" -eq 0 ] || failures+=("$name (log: ${log#"$top"/})")
}

# Runs one stage, its output to a log and a short tail on failure.
stage() {
	local name=$1 log=$logs/$1.log status
	shift
	say "$name"
	local start=$SECONDS
	"$@" >"$log" 2>&1
	status=$?
	count_from "$name" "$log" "$status"
	if [ "$status" -ne 0 ]; then
		say "$name FAILED after $((SECONDS - start)) s; last lines of ${log#"$top"/}:"
		tail -n 25 "$log"
	else
		say "$name ok ($((SECONDS - start)) s) $(grep -a -E '[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)"
	fi
	return "$status"
}

stage install-deps scripts/install-deps.sh || { echo "0 passed, 1 failed"; exit 1; }
for v in 6.1 6.12; do
	stage "kernel-$v" vm/kernel/build-kernel.sh "$v"
done
stage checkpatch scripts/checkpatch.sh
stage modules-4.9 scripts/build-modules.sh 4.9
for v in 6.1 6.12; do
	stage "modules-$v" scripts/build-modules.sh "$v"
done
stage host-bench scripts/host-bench.sh
stage vm-programs vm/build-programs.sh build/vm-programs
for v in 6.1 6.12; do
	if [ -d "build/modules-$v" ] && [ -d build/vm-programs ]; then
		stage "board-$v" vm/run-board.sh --kernel "$v" --modules "build/modules-$v" \
			--programs build/vm-programs --out "build/board-$v" \
			--preload padsim.ko --run /bin/vm_tests --timeout 2400
	else
		failed=$((failed + 1))
		failures+=("board-$v (not run: its modules or programs did not build)")
	fi
done

if [ ${#failures[@]} -gt 0 ]; then
	say "failed:"
	printf '   %s\n' "${failures[@]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
