#!/usr/bin/env bash
# Proves the virtual board end to end: builds the kernels, the board programs
# and the harness's own test module, boots vm_selftest on each kernel (the
# verdict must pass), then runs the verdict's self-test (which must see every
# planted failure).
#
#   vm/selftest.sh [6.1] [6.12]        (default: both)
#
# Output in build/vm-selftest/ of the checkout:
#   programs/            the static armhf programs
#   modules-<v>/         vm_selftest_mod.ko built against kernel <v>
#   board-<v>/           the run (console.log, results.log, verdict.log)
# The last line is "N passed, N failed" over all runs and self-tests.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/.." && pwd)
out=$top/build/vm-selftest
kernels=("$@")
[[ ${#kernels[@]} -gt 0 ]] || kernels=(6.1 6.12)
passed=0
failed=0

count() {
	if [[ $1 -eq 0 ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

# Builds the harness's test module against a kernel tree into modules-<v>/.
build_module() {
	local v=$1 tree=$2 src=$out/kmod-$v
	rm -rf "$src" "$out/modules-$v"
	mkdir -p "$src" "$out/modules-$v"
	cp "$top"/tests/kmod/harness/vm_selftest_mod.c "$src/"
	echo 'obj-m += vm_selftest_mod.o' >"$src/Kbuild"
	make -s -C "$tree" ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- M="$src" modules &&
		cp "$src"/*.ko "$out/modules-$v/"
}

mkdir -p "$out"
if ! "$here/build-programs.sh" "$out/programs" vm_selftest vm_verdict_probe >"$out/build-programs.log" 2>&1; then
	tail -n 30 "$out/build-programs.log"
	echo "vm-selftest: the board programs did not build"
	echo "0 passed, 1 failed"
	exit 1
fi

for v in "${kernels[@]}"; do
	echo "== vm-$v"
	if ! tree=$("$here/kernel/build-kernel.sh" "$v" | tail -n 1) || ! build_module "$v" "$tree"; then
		echo "vm-selftest: kernel $v or its test module did not build"
		count 1
		continue
	fi
	"$here/run-board.sh" --kernel "$v" --modules "$out/modules-$v" \
		--programs "$out/programs" --run /bin/vm_selftest --out "$out/board-$v"
	count $?
	echo "== verdict self-test on vm-$v"
	"$here/verdict-selftest.sh" --board "$v" "$out/modules-$v" "$out/programs" \
		"$out/verdict-probe-$v"
	count $?
done

echo "== verdict self-test on fixtures"
"$here/verdict-selftest.sh"
count $?

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
