#!/usr/bin/env bash
# Runs the kernel's checkpatch.pl --strict over the module sources and fails
# on anything but what the modules' documented interface makes unavoidable:
# the vendor's CamelCase pad operations and record names, messages logged
# with printk at their exact levels (some at no level), 1 ms sleeps, and the
# one kernel-version test in the compat header.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
tree=$("$top/vm/kernel/build-kernel.sh" 6.1 | tail -n 1)
cd "$top"

allowed='CamelCase|should include KERN_<LEVEL>|Prefer \[subsystem eg: netdev\]|msleep < 20ms'
allowed+='|^platform/compat.h:[0-9]+: WARNING:(LINUX_VERSION_CODE|CONSTANT_COMPARISON):'
files=(platform/*.h common/*.[ch] keypad/*.[ch] shift595/*.[ch])
report=$(perl "$tree/scripts/checkpatch.pl" --strict --no-tree --terse --show-types -f "${files[@]}" 2>/dev/null |
	grep -E ': (ERROR|WARNING|CHECK):' || true)
bad=$(grep -v -E "$allowed" <<<"$report" || true)
checked=${#files[@]}
if [ -n "$bad" ]; then
	printf '%s\n' "$bad"
	echo "checkpatch: findings in $checked files"
	exit 1
fi
echo "checkpatch: clean over $checked files (allowed: $(grep -c . <<<"$report") documented-interface findings)"
