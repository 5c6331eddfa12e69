#!/usr/bin/env bash
# Builds everything and starts the virtual board (Linux 6.1 under qemu) with
# the stand-in pad driver and both front-panel modules loaded, then runs the
# demonstration: the start-up blink on the wire, an image written from user
# space reaching the chain, and key records read while buttons are pressed
# and encoders turned. With a terminal attached, a shell stays open on the
# board afterwards (panelctl is there; Ctrl-A x leaves qemu).
#
#   ./start-board.sh [--kernel 6.1|6.12]
set -euo pipefail

top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
kernel=6.1
[ "${1:-}" = --kernel ] && kernel=${2:?--kernel needs 6.1 or 6.12}

say() { printf '== %s\n' "$*" >&2; }

say "installing what is missing"
scripts/install-deps.sh
say "kernel $kernel (cached after the first build: about 5 minutes on 2 cores)"
vm/kernel/build-kernel.sh "$kernel" >/dev/null
say "modules"
scripts/build-modules.sh "$kernel"
say "board programs"
vm/build-programs.sh build/vm-programs >/dev/null

args=(--kernel "$kernel" --modules "build/modules-$kernel" --programs build/vm-programs
	--out "build/demo-$kernel"
	--preload padsim.ko,drv_ms_cus_tormel_keypad.ko,drv_ms_cus_tch74hc595.ko
	--run /bin/panel_demo --demo)
if [ -t 0 ] && [ -t 1 ]; then
	say "starting the board; the demo runs, then a shell opens (Ctrl-A x quits)"
	exec vm/run-board.sh "${args[@]}" --interactive
fi
say "starting the board (no terminal: the demo runs and the board powers off)"
status=0
vm/run-board.sh "${args[@]}" --timeout 300 || status=$?
cat "build/demo-$kernel/results.log"
exit "$status"
