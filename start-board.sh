#!/usr/bin/env bash
# Builds everything and starts the virtual board (Linux 6.1 under qemu) with
# the stand-in pad driver and both front-panel modules loaded and the panel
# service (paneld) started, then runs the demonstration: the start-up blink
# on the wire, then through the service with panelctl an image written from
# user space reaching the chain, key records read while buttons are pressed
# and encoders turned, the same as the service's input device reports them
# (evtest's lines), and the two key LED commands. With a terminal attached,
# a shell stays open on the board afterwards (paneld still runs and panelctl
# is there; `exit` powers the board off, Ctrl-A x leaves qemu at once).
#
# Usage: see usage() below, or ./start-board.sh --help.
set -euo pipefail

usage() {
	cat <<'USAGE'
usage: ./start-board.sh [--kernel 6.1|6.12] [--boot-log]
  --kernel VERSION  the board's kernel: 6.1 (the default) or 6.12
  --boot-log        show the kernel's boot messages as well (they are always
                    kept in build/demo-VERSION/console.log)
  -h, --help        this text
USAGE
}
bad_usage() {
	printf 'start-board: %s\n' "$*" >&2
	usage >&2
	exit 2
}

kernel=6.1 boot_log=0
while [ $# -gt 0 ]; do
	case $1 in
	-h | --help)
		sed -n '2,/^#$/p' "$0" | sed 's/^# \{0,1\}//; s/^#$//'
		usage
		exit 0
		;;
	--kernel)
		[ $# -ge 2 ] || bad_usage "--kernel needs a value: 6.1 or 6.12"
		kernel=$2
		shift 2
		;;
	--kernel=*) kernel=${1#--kernel=}; shift ;;
	--boot-log) boot_log=1; shift ;;
	*) bad_usage "unknown argument '$1'" ;;
	esac
done
case $kernel in
6.1 | 6.12) ;;
*) bad_usage "no board kernel '$kernel': the virtual board runs 6.1 or 6.12" ;;
esac

top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
say() { printf '== %s\n' "$*" >&2; }

say "installing what is missing"
scripts/install-deps.sh
say "kernel $kernel (cached after the first build: about 5 minutes on 2 cores)"
vm/kernel/build-kernel.sh "$kernel" >/dev/null
say "modules"
scripts/build-modules.sh "$kernel"
say "board programs"
vm/build-programs.sh build/vm-programs >/dev/null

out=build/demo-$kernel
args=(--kernel "$kernel" --modules "build/modules-$kernel" --programs build/vm-programs
	--out "$out"
	--preload padsim.ko,drv_ms_cus_tormel_keypad.ko,drv_ms_cus_tch74hc595.ko
	--run /bin/panel_demo --demo --append panel.service=1)
if [ -t 0 ] && [ -t 1 ]; then
	[ "$boot_log" -eq 1 ] || args+=(--quiet-boot)
	say "starting the board; the demo runs, then a shell opens (exit or Ctrl-A x quits)"
	exec vm/run-board.sh "${args[@]}" --interactive
fi

# No terminal: the demo's lines as the board prints them, then the verdict.
say "starting the board (no terminal: the demo runs and the board powers off)"
mkdir -p "$out"
rm -f "$out/results.log"
vm/run-board.sh "${args[@]}" --timeout 300 >/dev/null &
board=$!
if [ "$boot_log" -eq 1 ]; then
	until [ -e "$out/console.log" ] || ! kill -0 "$board" 2>/dev/null; do sleep 0.2; done
	tail -n +1 -s 0.2 -F --pid="$board" "$out/console.log" 2>/dev/null &
else
	until [ -e "$out/results.log" ] || ! kill -0 "$board" 2>/dev/null; do sleep 0.2; done
	tail -n +1 -s 0.2 -F --pid="$board" "$out/results.log" 2>/dev/null &
fi
follow=$!
status=0
wait "$board" || status=$?
wait "$follow" || true
cat "$out/verdict.log" 2>/dev/null || true
exit "$status"
