#!/usr/bin/env bash
# Boots the virtual board once and judges the run.
#
#   vm/run-board.sh --kernel 4.9|6.1|6.12[-release] --out DIR [--modules DIR]
#       [--programs DIR] [--preload a.ko,b.ko] [--run /bin/prog] [--args a,b]
#       [--demo [--what WORD]]
#       [--interactive [--quiet-boot]] [--timeout SECONDS] [--append "..."]
#       [--name NAME] [--cpus N] [--memory MB] [--agent SOCKET]
#
# --kernel         6.1-release and the like: the production build of the
#                  kernel (vm/kernel/build-kernel.sh), booted without the
#                  fault-injection and debugging options of the test kernel
# --modules DIR    every *.ko in DIR goes to /lib/modules/panel/
# --programs DIR   every executable file in DIR goes to /bin/
# --preload        modules init loads (finit_module) before the program
# --run, --args    the program and its arguments (split on commas)
# --demo           the program prints no TAP: judge the kernel log and the
#                  exit status only (implied when nothing is run)
# --what WORD      with --demo: what ran, for the verdict's last line
#                  ("vm-6.1: WORD passed, kernel log clean"; default "run")
# --interactive    kernel console (and the program's output) also on this
#                  terminal, and a busybox shell after the program; exiting
#                  the shell powers off (Ctrl-A x quits qemu at once, which
#                  the verdict takes as the user's choice, not a failure)
# --quiet-boot     with --interactive: until the program has run, the
#                  terminal shows init's and the program's lines, and the
#                  kernel's messages only when they report a fault; from
#                  then on (the shell) everything (OUT/console.log keeps it all)
# --cpus N         virtual CPUs (default 2). One is much faster under
#                  emulation (no cross-CPU flushes to keep in step, one
#                  host core), for tests that do not need a second CPU
# --memory MB      the board's memory (default 384; kmemleak scans it all)
# --timeout        seconds before qemu is killed (default 300; none when
#                  interactive unless given)
# --append         more kernel command line
# --name           the run's name in the verdict (default vm-<kernel>)
# --agent SOCKET   a virtio-serial port named org.panel.agent, served on the
#                  Unix socket SOCKET, and the panel page's agent started on
#                  it once the program has run (the board then stays up
#                  until the shell or the agent exits)
#
# Writes OUT/console.log (kernel console), OUT/results.log (the program's
# output and init's exit status line), OUT/initramfs.cpio, OUT/cmdline and
# OUT/verdict.log. The exit code is the verdict's (vm/verdict).
set -euo pipefail

die() { echo "run-board: $*" >&2; exit 2; }
note() { echo "run-board: $*" >&2; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kernel='' out='' modules='' programs='' preload='' run='' args='' append=''
interactive=0 demo=0 quiet_boot=0 timeout_s='' name='' cpus=2 memory=384 agent='' what=run
while [[ $# -gt 0 ]]; do
	case $1 in
	--kernel) kernel=$2; shift 2 ;;
	--out) out=$2; shift 2 ;;
	--modules) modules=$2; shift 2 ;;
	--programs) programs=$2; shift 2 ;;
	--preload) preload=$2; shift 2 ;;
	--run) run=$2; shift 2 ;;
	--args) args=$2; shift 2 ;;
	--append) append=$2; shift 2 ;;
	--name) name=$2; shift 2 ;;
	--timeout) timeout_s=$2; shift 2 ;;
	--cpus) cpus=$2; shift 2 ;;
	--memory) memory=$2; shift 2 ;;
	--agent) agent=$2; shift 2 ;;
	--what) what=$2; shift 2 ;;
	--interactive) interactive=1; shift ;;
	--quiet-boot) quiet_boot=1; shift ;;
	--demo) demo=1; shift ;;
	-h | --help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
	*) die "unknown argument '$1' (see --help)" ;;
	esac
done
[[ -n $kernel && -n $out ]] || die "--kernel and --out are required (see --help)"
[[ $what =~ ^[a-z][a-z0-9_-]*$ ]] || die "--what wants one lower-case word, not '$what'"
[[ -z $run ]] && demo=1
[[ -z $timeout_s && $interactive -eq 0 ]] && timeout_s=300
[[ $cpus =~ ^[1-8]$ ]] || die "--cpus wants 1 to 8, not '$cpus'"
[[ $memory =~ ^[0-9]+$ && $memory -ge 128 ]] || die "--memory wants megabytes (128 or more), not '$memory'"
for word in "$preload" "$run" "$args"; do
	[[ $word != *[[:space:]]* ]] || die "no spaces allowed in '$word'"
done

. "$here/../scripts/lib/ensure-packages.sh"
ensure_packages qemu-system-arm

tree=$("$here/kernel/build-kernel.sh" "$kernel" | tail -n 1)
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/console.log" "$out/results.log" "$out/verdict.log"

initramfs_args=(--tree "$tree" --out "$out/initramfs.cpio")
[[ -n $modules ]] && initramfs_args+=(--modules "$modules")
[[ -n $programs ]] && initramfs_args+=(--programs "$programs")
[[ $interactive -eq 1 ]] && initramfs_args+=(--busybox)
"$here/initramfs/make-initramfs.sh" "${initramfs_args[@]}"

# kmemleak's own caches stay out of failslab's reach, so injected faults land
# only where the test aims them. 4.9's slub_debug takes one cache name (a
# prefix) at most: every cache gets the flag there, and the allocation-failure
# client clears it on kmemleak's caches through /sys/kernel/slab.
# The production kernel has neither, and boots as a device would.
if [[ $kernel == *-release ]]; then
	cmdline="console=ttyAMA0 panic=-1"
elif [[ $kernel == 4.9 ]]; then
	cmdline="console=ttyAMA0 panic=-1 slub_debug=A"
else
	cmdline="console=ttyAMA0 panic=-1 slub_debug=A;-,kmemleak_object,kmemleak_scan_area"
fi
# A module's unload on 6.12 waits for a grace period per memory type of the
# module (lockdep lets go of the type's lock classes after one), eight in
# all. Expedited grace periods take a quarter off the allocation walks there;
# on 6.1, which waits for two, they gain nothing.
[[ $kernel == 6.12 ]] && cmdline+=" rcupdate.rcu_expedited=1"
[[ -n $preload ]] && cmdline+=" panel.preload=$preload"
[[ -n $run ]] && cmdline+=" panel.run=$run"
[[ -n $args ]] && cmdline+=" panel.args=$args"
[[ $interactive -eq 1 ]] && cmdline+=" panel.shell=1"
[[ -n $agent ]] && cmdline+=" panel.agent=1"
[[ -n $append ]] && cmdline+=" $append"
echo "$cmdline" >"$out/cmdline"

qemu=(qemu-system-arm -M virt -cpu cortex-a15 -smp "$cpus" -m "$memory" -nic none
	-nographic -no-reboot
	-kernel "$tree/arch/arm/boot/zImage" -initrd "$out/initramfs.cpio"
	-append "$cmdline"
	-device virtio-serial-device
	-chardev "file,id=results,path=$out/results.log"
	-device virtconsole,chardev=results)
if [[ -n $agent ]]; then
	[[ $agent != *,* ]] || die "no commas allowed in the agent socket's path '$agent'"
	rm -f "$agent"
	qemu+=(-chardev "socket,id=agent,path=$agent,server=on,wait=off"
		-device virtserialport,chardev=agent,name=org.panel.agent)
fi
if [[ $interactive -eq 1 ]]; then
	qemu+=(-chardev "stdio,id=term,mux=on,signal=off,logfile=$out/console.log"
		-serial chardev:term -mon chardev=term)
else
	qemu+=(-chardev "file,id=term,path=$out/console.log" -serial chardev:term
		-monitor none)
fi

# The terminal while the board boots and runs its program: from init's first
# line on, init's and the program's lines; of the kernel's messages (lines
# that start with a time stamp) only the fault reports, so that the modules'
# load messages do not land among the demo's lines (console.log keeps them
# all). From the program's end on (the shell), every byte, unbuffered, so the
# shell's prompt shows at once and the kernel's messages show as on any
# console.
from_init() {
	local line started=0 stamp='^\[ *[0-9]+\.[0-9]+\]'
	while IFS= read -r line; do
		case $line in
		*Oops* | *"Kernel panic"* | *BUG:* | *WARNING:* | *"Unable to handle"*)
			printf '%s\n' "$line"
			continue
			;;
		*"panel-init: exit status"* | *"QEMU: Terminated"*) printf '%s\n' "$line"; exec cat ;;
		*panel-init:*) started=1 ;;
		esac
		[[ $started -eq 1 && ! $line =~ $stamp ]] && printf '%s\n' "$line"
	done
}

note "booting $kernel (out: $out)"
start=$SECONDS
rc=0
if [[ $interactive -eq 1 ]]; then
	run_qemu=("${qemu[@]}")
	[[ -n $timeout_s ]] && run_qemu=(timeout --foreground -k 10 "$timeout_s" "${qemu[@]}")
	if [[ $quiet_boot -eq 1 ]]; then
		note "boot messages: $out/console.log"
		set +e
		"${run_qemu[@]}" | from_init
		rc=${PIPESTATUS[0]}
		set -e
	else
		"${run_qemu[@]}" || rc=$?
	fi
else
	timeout -k 10 "$timeout_s" "${qemu[@]}" </dev/null || rc=$?
fi
if [[ $rc -eq 124 || $rc -eq 137 ]]; then
	note "timed out after $timeout_s s"
elif [[ $rc -ne 0 ]]; then
	note "qemu exited with status $rc"
fi
note "board ran $((SECONDS - start)) s"

verdict_args=(--name "${name:-vm-$kernel}")
[[ $demo -eq 1 ]] && verdict_args+=(--demo --what "$what")
# Ctrl-A x is how a person at the terminal leaves the board.
[[ $interactive -eq 1 ]] && verdict_args+=(--quit-ok)
set +e
"$here/verdict" "${verdict_args[@]}" "$out" | tee "$out/verdict.log"
status=${PIPESTATUS[0]}
exit "$status"
