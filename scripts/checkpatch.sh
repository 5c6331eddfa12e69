#!/usr/bin/env bash
# Runs the kernel's checkpatch.pl --strict over every kernel C file the
# project builds: the module sources, the stand-in pad driver and its test
# module, the test-only modules, the KUnit suites and the benchmark's module.
# It fails on anything but what the modules' documented interface or the
# stand-in's job makes unavoidable:
#   - the vendor's CamelCase pad operations and the two record names;
#   - the documented 1 ms sleeps;
#   - the kernel-version tests, in the three compat headers;
#   - the documented lines logged at the default level: the kernel has no
#     pr_ macro for it, and checkpatch asks for one even of KERN_DEFAULT;
#   - the stand-in's glitch hold, a busy-wait with interrupts masked, and
#     the benchmark's timing of the 100 us busy-wait a frame is paced by.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
tree=$("$top/vm/kernel/build-kernel.sh" 6.1 | tail -n 1)
cd "$top"

allowed='CAMELCASE: Avoid CamelCase: <(MDrv_GPIO_[A-Za-z_]+|NodeRegistration|KeyEvent)>$'
allowed+='|^(keypad|shift595)/[a-z0-9_]+\.c:[0-9]+: WARNING:MSLEEP: '
allowed+='|^(platform/compat|vm/padsim/padsim_compat|bench/kmod/bench_compat)\.h:[0-9]+: WARNING:(LINUX_VERSION_CODE|CONSTANT_COMPARISON): '
allowed+='|^(vm/padsim/padsim_irq|bench/kmod/bench_bit_delay)\.c:[0-9]+: CHECK:USLEEP_RANGE: '
allowed+='|WARNING:PREFER_PR_LEVEL: .* to printk\(KERN_DEFAULT \.\.\.$'
files=(platform/*.h common/*.[ch] keypad/*.[ch] shift595/*.[ch]
	vm/padsim/*.[ch] vm/padsim/tests/*.c tests/kmod/*/*.[ch] tests/kunit/*/*.[ch] bench/kmod/*.[ch])
report=$(perl "$tree/scripts/checkpatch.pl" --strict --no-tree --terse --show-types -f "${files[@]}" 2>/dev/null |
	grep -E ': (ERROR|WARNING|CHECK):' || true)
bad=$(grep -v -E "$allowed" <<<"$report" || true)
checked=${#files[@]}
if [ -n "$bad" ]; then
	printf '%s\n' "$bad"
	echo "checkpatch: findings in $checked files"
	exit 1
fi
types=$(sed -E 's/.*: (ERROR|WARNING|CHECK):([A-Z_]+):.*/\2/' <<<"$report" | sort | uniq -c |
	awk '{printf "%s%s %s", sep, $1, $2; sep=", "}')
echo "checkpatch: clean over $checked files (waived, each kind named in scripts/checkpatch.sh: $types)"
