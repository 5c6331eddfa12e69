#!/usr/bin/env bash
# Checks that vm/verdict fails each kind of bad run, names the reason, and
# passes a clean one.
#
#   vm/verdict-selftest.sh
#       judges small log fixtures (no board needed)
#   vm/verdict-selftest.sh --board 6.1|6.12 MODULES_DIR PROGRAMS_DIR OUT_DIR
#       boots vm_verdict_probe (tests/board/selftest/verdict_probe.cpp), which
#       fails on purpose in every way, and checks the verdict's report
#
# Prints one line per case and ends with "N passed, N failed".
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
passed=0
failed=0

# expect NAME WANT_RC OUTPUT_FILE RC [TEXT...]: the verdict exited WANT_RC and
# its output holds every TEXT.
expect() {
	local name=$1 want=$2 file=$3 rc=$4 text ok=1
	shift 4
	if [[ $rc -ne $want ]]; then
		echo "  exit status $rc, want $want"
		ok=0
	fi
	for text in "$@"; do
		if ! grep -qF -- "$text" "$file"; then
			echo "  missing: $text"
			ok=0
		fi
	done
	if [[ $ok -eq 1 ]]; then
		echo "ok - $name"
		passed=$((passed + 1))
	else
		echo "not ok - $name; the verdict said:"
		sed 's/^/    /' "$file"
		failed=$((failed + 1))
	fi
}

board() {
	local v=$1 modules=$2 programs=$3 out=$4 rc
	"$here/run-board.sh" --kernel "$v" --modules "$modules" --programs "$programs" \
		--run /bin/vm_verdict_probe --out "$out" >/dev/null 2>&1
	rc=$?
	expect "vm-$v: the verdict names every planted failure" 1 "$out/verdict.log" "$rc" \
		"FAIL: test 2 failed" \
		"CHECK_EQ(2 + 2, 5): 4 == 5" \
		"FAIL: test 3 failed" \
		"crashed: signal 11" \
		"kernel log reports \"WARNING:\"" \
		"] WARNING: CPU: " "vm_selftest_mod_init+0x" \
		"kernel log reports \"suspected memory leak\"" \
		"2 of 8 planned tests never reported (crash?); last test started: probe.kills_the_runner" \
		"program exit status 137 (killed by signal 9)" \
		"vm-$v: 4 passed, "
	expect "vm-$v: a skipped test is reported as ok with its reason" 0 "$out/results.log" 0 \
		"ok 4 - probe.skips # SKIP on purpose"
	expect "vm-$v: the leak test saw kmemleak's report" 0 "$out/results.log" 0 \
		"ok 6 - probe.leaks_kernel_memory"
}

if [[ ${1:-} == --board ]]; then
	[[ $# -eq 5 ]] || { echo "usage: $0 --board VERSION MODULES PROGRAMS OUT" >&2; exit 2; }
	board "$2" "$3" "$4" "$5"
	echo "$passed passed, $failed failed"
	[[ $failed -eq 0 ]]
	exit
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
n=0

# fixture RESULTS CONSOLE [VERDICT_ARGS...]: judges a run with these logs;
# sets $report and $rc.
fixture() {
	local results=$1 console=$2 dir
	shift 2
	n=$((n + 1))
	dir=$work/$n
	mkdir -p "$dir"
	[[ $results == -none- ]] || printf '%b' "$results" >"$dir/results.log"
	[[ $console == -none- ]] || printf '%b' "$console" >"$dir/console.log"
	report=$dir/verdict.out
	"$here/verdict" --name vm-t "$@" "$dir" >"$report" 2>&1
	rc=$?
}

good_console='[    0.1][    T0] rcu: \tRCU lockdep checking is enabled.\n[    9.0][    T1] reboot: Power down\n'
exit0='panel-init: exit status 0\n'

fixture "1..2\n# start a.one\nok 1 - a.one\n# start a.two\nok 2 - a.two # SKIP why\n$exit0" "$good_console"
expect "a clean run passes, a skipped test counted as skipped (the RCU lockdep banner is no report)" \
	0 "$report" "$rc" "vm-t: 1 passed, 0 failed, 1 skipped"

dup_warning='[    6.8] WARNING: CPU: 1 PID: 49 at fs/sysfs/dir.c:30 sysfs_warn_dup+0x35/0x50\n'
fixture "1..1\nok 1 - a.one\n$exit0" "$dup_warning$good_console"
expect "4.9's warning for a name taken in sysfs is no fault report" 0 "$report" "$rc" \
	"vm-t: 1 passed, 0 failed"
fixture "1..1\nok 1 - a.one\n$exit0" "${dup_warning/sysfs_warn_dup/sysfs_other}$good_console"
expect "another warning still fails the run" 1 "$report" "$rc" "kernel log reports \"WARNING:\""

fixture "ok 1 - a.one\n1..1\n$exit0" "$good_console"
expect "the plan may come last" 0 "$report" "$rc" "vm-t: 1 passed, 0 failed"

fixture "1..2\n# start a.one\nok 1 - a.one\n# start a.two\n# FAIL x.cpp:3: CHECK(y)\nnot ok 2 - a.two\n$exit0" "$good_console"
expect "a failed test fails the run, shown with its output" 1 "$report" "$rc" \
	"FAIL: test 2 failed" "results.log:5: # FAIL x.cpp:3: CHECK(y)" \
	"results.log:6: not ok 2 - a.two" "vm-t: 1 passed, 1 failed"

fixture "1..2\nok 1 - a.one\nnot ok 2 - a.two\npanel-init: exit status 1\n" "$good_console"
expect "the exit status a failed test causes is noted, not counted again" 1 "$report" "$rc" \
	"note: program exit status 1, from its 1 failed test" "vm-t: 1 passed, 1 failed"

fixture "1..3\n# start a.one\nok 1 - a.one\n# start a.two\nhalf a line\npanel-init: exit status 139\n" "$good_console"
expect "a crash names the last test started" 1 "$report" "$rc" \
	"2 of 3 planned tests never reported (crash?); last test started: a.two" \
	"program exit status 139 (killed by signal 11)" "vm-t: 1 passed, 3 failed"

fixture "# start a.one\nok 1 - a.one\n$exit0" "$good_console"
expect "no plan fails" 1 "$report" "$rc" "no TAP plan (1..N) in the results"

fixture "1..0\n$exit0" "$good_console"
expect "an empty plan fails" 1 "$report" "$rc" "the plan announces no tests"

fixture "1..1\nok 1 - a.one\nok 1 - a.one\n$exit0" "$good_console"
expect "a result reported twice fails" 1 "$report" "$rc" "a test number is reported more than once"

fixture "1..1\nok 1 - a.one\nok 2 - a.two\n$exit0" "$good_console"
expect "a result outside the plan fails" 1 "$report" "$rc" "results outside the plan 1..1"

fixture "1..1\nok 1 - a.one\n1..1\n$exit0" "$good_console"
expect "two plans fail" 1 "$report" "$rc" "more than one TAP plan"

fixture "1..1\nok 1 - a.one\n" "$good_console"
expect "no exit status line fails" 1 "$report" "$rc" "init never reported the program's exit status"

fixture "1..1\nok 1 - a.one\npanel-init: exit status 1\n" "$good_console"
expect "a non-zero exit status with no failed test fails, counted once" 1 "$report" "$rc" \
	"FAIL: program exit status 1" "vm-t: 1 passed, 1 failed"

fixture "1..1\nok 1 - a.one\n$exit0" '[    1.0][    T1] Run /init as init process\n'
expect "no power-off fails" 1 "$report" "$rc" "no clean power-off" "Run /init as init process"

for pattern in "Oops" "Kernel panic" "BUG:" "WARNING:" "INFO: possible" "lockdep" "KASAN" \
	"UBSAN" "sleeping function called from invalid context" "suspected memory leak" \
	"Unable to handle kernel"; do
	fixture "1..1\nok 1 - a.one\n$exit0" "[    5.0][   T42] xx $pattern yy\n$good_console"
	expect "the kernel log's \"$pattern\" fails the run" 1 "$report" "$rc" \
		"kernel log reports \"$pattern\"" "console.log:1: [    5.0][   T42] xx $pattern yy" \
		"vm-t: 1 passed, 1 failed"
done

fixture "hello from the demo\n$exit0" "$good_console" --demo --what demo
expect "a demo run needs no plan, and says the log is clean" 0 "$report" "$rc" \
	"vm-t: demo passed, kernel log clean"
fixture "nothing but init\n$exit0" "$good_console" --demo
expect "a run without TAP that names nothing says a run passed" 0 "$report" "$rc" \
	"vm-t: run passed, kernel log clean"

fixture "hello from the demo\npanel-init: exit status 2\n" "[    5.0][   T42] BUG: oh\n" --demo --what demo
expect "a demo run still needs exit status 0 and a clean log" 1 "$report" "$rc" \
	"program exit status 2" "kernel log reports \"BUG:\"" "no clean power-off" \
	"vm-t: demo failed (3 problems)"

quit='[    9.0][    T1] panel-init: shell started; exit it to power off\r\n/ # QEMU: Terminated\n'
fixture "hello from the demo\n$exit0" "$quit" --demo --what demo --quit-ok
expect "Ctrl-A x at the shell is no failure where the run was interactive" 0 "$report" "$rc" \
	"qemu was quit from its console (Ctrl-A x)" "vm-t: demo passed, kernel log clean"
fixture "hello from the demo\n$exit0" "$quit" --demo
expect "without --quit-ok the quit is no power-off" 1 "$report" "$rc" "no clean power-off"
fixture "hello from the demo\n$exit0" "[    8.0][   T42] QEMU: Terminated\n[    9.0][    T1] stuck\n" --demo --quit-ok
expect "a quit counts only as the console's last line" 1 "$report" "$rc" "no clean power-off"

fixture "panel-init: loading a.ko failed: Invalid argument\npanel-init: exit status 1\n" "$good_console"
expect "a module init could not load fails the run, with init's reason" 1 "$report" "$rc" \
	"init failed the run: panel-init: loading a.ko failed: Invalid argument" "no TAP plan"

fixture -none- -none-
expect "missing logs fail" 1 "$report" "$rc" "no results log" "no console log"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
