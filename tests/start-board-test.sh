#!/usr/bin/env bash
# Tests of ./start-board.sh's command line, on a copy of it whose build and
# board steps are stand-ins that log their calls: a bad command line must
# say so and stop before anything is built; a good one builds for the kernel
# it names and, without a terminal, shows the demo's lines and the verdict.
#
#   tests/start-board-test.sh        (exit status 0 when every case passed)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 cases=0

fail() { printf 'not ok: %s\n' "$*"; failures=$((failures + 1)); }

# A checkout with start-board.sh and stand-ins for every step it calls.
mkdir -p "$work/tree/scripts" "$work/tree/vm/kernel"
cp "$top/start-board.sh" "$work/tree/"
for step in scripts/install-deps.sh vm/kernel/build-kernel.sh scripts/build-modules.sh \
	vm/build-programs.sh; do
	printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$step" "$work" >"$work/tree/$step"
done
cat >"$work/tree/vm/run-board.sh" <<STUB
#!/usr/bin/env bash
echo "vm/run-board.sh \$*" >>"$work/calls"
while [ \$# -gt 0 ]; do [ "\$1" = --out ] && out=\$2; shift; done
mkdir -p "\$out"
echo "== front panel demo" >"\$out/results.log"
echo "panel-init: exit status 0" >>"\$out/results.log"
echo "vm-x: demo ran, kernel log clean" >"\$out/verdict.log"
STUB
chmod +x "$work/tree/vm/run-board.sh" "$work/tree/scripts/"*.sh "$work/tree/vm/build-programs.sh" \
	"$work/tree/vm/kernel/build-kernel.sh"

# run NAME STATUS FIRST_STDERR_LINE ARGS...: a command line that must stop at once.
refused() {
	local name=$1 want_status=$2 want_err=$3 status=0
	shift 3
	cases=$((cases + 1))
	rm -f "$work/calls"
	"$work/tree/start-board.sh" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
	[ "$status" -eq "$want_status" ] || fail "$name: exit status $status, want $want_status"
	[ "$(head -n 1 "$work/err")" = "$want_err" ] ||
		fail "$name: stderr starts '$(head -n 1 "$work/err")', want '$want_err'"
	grep -q '^usage: ./start-board.sh ' "$work/err" || fail "$name: no usage on stderr"
	[ ! -s "$work/out" ] || fail "$name: printed on stdout: $(head -n 1 "$work/out")"
	[ ! -e "$work/calls" ] || fail "$name: built before refusing: $(head -n 1 "$work/calls")"
}

refused "unknown argument" 2 "start-board: unknown argument '--kernal'" --kernal 6.1
refused "stray word" 2 "start-board: unknown argument 'now'" now
refused "--kernel without a value" 2 "start-board: --kernel needs a value: 4.9, 6.1 or 6.12" --kernel
refused "unknown kernel" 2 \
	"start-board: no board kernel '5.10': the virtual board runs 4.9, 6.1 or 6.12" --kernel 5.10
refused "unknown kernel, = form" 2 \
	"start-board: no board kernel '4.19': the virtual board runs 4.9, 6.1 or 6.12" --kernel=4.19
refused "port out of range" 2 \
	"start-board: the page's port must be a number from 1 to 65535, not '65536'" --port 65536
PANEL_WEB_PORT=80a refused "port from the environment, not a number" 2 \
	"start-board: the page's port must be a number from 1 to 65535, not '80a'"
refused "--serve-for not a number" 2 \
	"start-board: --serve-for wants a number of seconds, not '1m'" --serve-for=1m

for help in --help -h; do
	cases=$((cases + 1))
	rm -f "$work/calls"
	status=0
	"$work/tree/start-board.sh" "$help" </dev/null >"$work/out" 2>"$work/err" || status=$?
	[ "$status" -eq 0 ] || fail "$help: exit status $status"
	grep -q '^usage: ./start-board.sh \[--kernel 4.9|6.1|6.12\] \[--boot-log\] \[--port N\] \[--serve-for SECONDS\]$' "$work/out" ||
		fail "$help: no usage line on stdout"
	[ ! -e "$work/calls" ] || fail "$help: built something"
done

# A good command line, no terminal: every step for the kernel asked for, the
# demo's lines, the verdict, the board's exit status.
for v in 6.12 4.9; do
	cases=$((cases + 1))
	rm -f "$work/calls"
	status=0
	"$work/tree/start-board.sh" --kernel $v </dev/null >"$work/out" 2>"$work/err" || status=$?
	[ "$status" -eq 0 ] || fail "$v run: exit status $status"
	grep -q "^vm/kernel/build-kernel.sh $v\$" "$work/calls" || fail "$v run: kernel $v not built"
	grep -q "^scripts/build-modules.sh $v\$" "$work/calls" || fail "$v run: modules not built for $v"
	grep -q -- "--kernel $v .*--run /bin/panel_demo" "$work/calls" || fail "$v run: board not started"
	grep -q -- '--interactive' "$work/calls" && fail "$v run: interactive without a terminal"
	printf '== front panel demo\npanel-init: exit status 0\nvm-x: demo ran, kernel log clean\n' |
		cmp -s - "$work/out" || fail "$v run: stdout is '$(cat "$work/out")'"
done

if [ "$failures" -eq 0 ]; then
	echo "start-board: $cases cases passed"
else
	echo "start-board: $failures failed checks in $cases cases"
	exit 1
fi
