#!/usr/bin/env bash
# Builds everything and starts the virtual board (Linux 6.1, 6.12 or 4.9 under
# qemu) with the stand-in pad driver and both front-panel modules loaded and
# the panel service (paneld) started, then runs the demonstration: the
# start-up blink on the wire, then through the service with panelctl an image
# written from user space reaching the chain, key records read while buttons
# are pressed and encoders turned, the same as the service's input device
# reports them (evtest's lines), and the two key LED commands. With a
# terminal attached, a shell stays open on the board afterwards (paneld still
# runs and panelctl is there; `exit` powers the board off, Ctrl-A x leaves
# qemu at once).
#
# The panel page: while the board runs, http://127.0.0.1:PORT/ (8765, or
# PANEL_WEB_PORT, or --port) shows the panel to press, turn and watch; the
# line "panel page: http://127.0.0.1:PORT/" says when it is ready (after the
# demo). Without a terminal, --serve-for SECONDS keeps the board and the page
# up that long after the demo, then powers the board off; without either,
# the board powers off after the demo and no page is served. See docs/web.md.
#
# Usage: see usage() below, or ./start-board.sh --help.
set -euo pipefail

usage() {
	cat <<'USAGE'
usage: ./start-board.sh [--kernel 4.9|6.1|6.12] [--boot-log] [--port N] [--serve-for SECONDS]
  --kernel VERSION  the board's kernel: 6.1 (the default), 6.12, or 4.9 (the
                    board's own, trimmed for the virtual board)
  --boot-log        show the kernel's boot messages as well (they are always
                    kept in build/demo-VERSION/console.log)
  --port N          the panel page's port on 127.0.0.1 (default
                    $PANEL_WEB_PORT, else 8765)
  --serve-for SECONDS
                    no shell: keep the board and the page up SECONDS after
                    the demo, then power off (for use without a terminal)
  -h, --help        this text
USAGE
}
bad_usage() {
	printf 'start-board: %s\n' "$*" >&2
	usage >&2
	exit 2
}

kernel=6.1 boot_log=0 port=${PANEL_WEB_PORT:-8765} serve_for=''
while [ $# -gt 0 ]; do
	case $1 in
	-h | --help)
		sed -n '2,/^#$/p' "$0" | sed 's/^# \{0,1\}//; s/^#$//'
		usage
		exit 0
		;;
	--kernel)
		[ $# -ge 2 ] || bad_usage "--kernel needs a value: 4.9, 6.1 or 6.12"
		kernel=$2
		shift 2
		;;
	--kernel=*) kernel=${1#--kernel=}; shift ;;
	--boot-log) boot_log=1; shift ;;
	--port | --serve-for)
		[ $# -ge 2 ] || bad_usage "$1 needs a value"
		if [ "$1" = --port ]; then port=$2; else serve_for=$2; fi
		shift 2
		;;
	--port=*) port=${1#--port=}; shift ;;
	--serve-for=*) serve_for=${1#--serve-for=}; shift ;;
	*) bad_usage "unknown argument '$1'" ;;
	esac
done
case $kernel in
4.9 | 6.1 | 6.12) ;;
*) bad_usage "no board kernel '$kernel': the virtual board runs 4.9, 6.1 or 6.12" ;;
esac
if ! [[ $port =~ ^[1-9][0-9]{0,4}$ ]] || [ "$port" -gt 65535 ]; then
	bad_usage "the page's port must be a number from 1 to 65535, not '$port'"
fi
if [ -n "$serve_for" ] && ! [[ $serve_for =~ ^[0-9]{1,7}$ ]]; then
	bad_usage "--serve-for wants a number of seconds, not '$serve_for'"
fi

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
	--run /bin/panel_demo --demo --what demo --append panel.service=1)
interactive=0
[ -t 0 ] && [ -t 1 ] && [ -z "$serve_for" ] && interactive=1
web=''
if [ $interactive -eq 1 ] || [ -n "$serve_for" ]; then
	say "the page's server"
	"$top/web/build.sh"
	mkdir -p "$out"
	server=(build/web/panel-web --agent "$out/agent.sock" --port "$port" --root web/page)
	[ -n "$serve_for" ] && server+=(--quit-after "$serve_for")
	"${server[@]}" 2>"$out/web.log" &
	web=$!
	trap 'kill "$web" 2>/dev/null || true' EXIT
	# The server takes its port alone or ends at once, saying why.
	until grep -q '^panel-web: listening on ' "$out/web.log" || ! kill -0 "$web" 2>/dev/null; do
		sleep 0.1
	done
	if ! grep -q '^panel-web: listening on ' "$out/web.log"; then
		printf 'start-board: the page cannot be served: %s\n' "$(tail -n 1 "$out/web.log")" >&2
		! grep -q ' is in use ' "$out/web.log" || echo 'start-board: choose another with --port' >&2
		exit 1
	fi
	args+=(--agent "$out/agent.sock")
fi
if [ $interactive -eq 1 ]; then
	[ "$boot_log" -eq 1 ] || args+=(--quiet-boot)
	say "starting the board; the demo runs, then the page comes up and a shell opens (exit or Ctrl-A x quits)"
	status=0
	vm/run-board.sh "${args[@]}" --interactive || status=$?
	wait "$web" 2>/dev/null || true
	exit "$status"
fi

# No terminal: the demo's lines as the board prints them, then the verdict.
if [ -n "$serve_for" ]; then
	say "starting the board (no terminal: the demo runs, the page is served for $serve_for s, then the board powers off)"
else
	say "starting the board (no terminal: the demo runs and the board powers off)"
fi
# The previous run's logs go first, so that only this run's lines are shown.
mkdir -p "$out"
rm -f "$out/results.log" "$out/console.log"
vm/run-board.sh "${args[@]}" --timeout $((300 + ${serve_for:-0})) >/dev/null &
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
[ -z "$web" ] || wait "$web" 2>/dev/null || true
cat "$out/verdict.log" 2>/dev/null || true
exit "$status"
