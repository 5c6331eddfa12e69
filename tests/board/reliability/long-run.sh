#!/usr/bin/env bash
# The reliability tests with long settings, in one boot of the virtual
# board (two CPUs), after building what it needs. The test command runs the
# same tests with short settings.
#
#   tests/board/reliability/long-run.sh [--kernel 6.1|6.12] [--cycles N] [--soak S]
#       [--races N] [--syscalls N] [--seed N]
#
# Defaults: 6.1, 1000 cycles of each module, a 600 s soak, 50 tries of each
# unload race, 5000 random calls per thread. Each test prints its figures
# ("# ..." lines) in build/reliability-long/results.log; the verdict of the
# boot (kernel log scanned for oopses and checker reports) is the exit code.
set -euo pipefail

top=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$top"
kernel=6.1 cycles=1000 soak=600 races=50 syscalls=5000 seed=
while [ $# -gt 0 ]; do
	case $1 in
	--kernel) kernel=$2; shift ;;
	--cycles) cycles=$2; shift ;;
	--soak) soak=$2; shift ;;
	--races) races=$2; shift ;;
	--syscalls) syscalls=$2; shift ;;
	--seed) seed=$2; shift ;;
	-h | --help) sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
	*) echo "long-run: unknown argument '$1'" >&2; exit 2 ;;
	esac
	shift
done
for n in "$cycles" "$soak" "$races" "$syscalls" ${seed:+"$seed"}; do
	[[ $n =~ ^[0-9]+$ ]] || { echo "long-run: '$n' is not a whole number" >&2; exit 2; }
done

vm/kernel/build-kernel.sh "$kernel" >/dev/null
scripts/build-modules.sh "$kernel" >/dev/null
vm/build-programs.sh build/vm-programs >/dev/null
append="panel_reliability.cycles=$cycles panel_reliability.soak_s=$soak"
append+=" panel_reliability.races=$races panel_reliability.syscalls=$syscalls"
[ -z "$seed" ] || append+=" panel_reliability.seed=$seed"
# A bound on the whole boot, from a loaded host: up to 6 s a keypad cycle
# and 9 s a shift-register cycle (its blink), the soak and the full queue,
# 15 s a try of the three races, and room to spare.
timeout=$((600 + cycles * 15 + soak * 2 + races * 15 + syscalls / 50))
start=$SECONDS
status=0
vm/run-board.sh --kernel "$kernel" --name reliability-long --modules "build/modules-$kernel" \
	--programs build/vm-programs --out build/reliability-long --run /bin/vm_tests \
	--args "--timeout=$timeout,reliability.*" --preload padsim.ko --cpus 2 --timeout "$timeout" \
	--append "$append" || status=$?
grep -E '^(ok|not ok|# (keypad|shift595|soak|full queue|[0-9]+ (unloads|random))|[0-9]+ passed)' \
	build/reliability-long/results.log || true
echo "long-run: $((SECONDS - start)) s, verdict status $status (build/reliability-long/verdict.log)"
exit $status
