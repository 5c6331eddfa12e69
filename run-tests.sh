#!/usr/bin/env bash
# Runs every test of the project on this machine, installing what is missing:
#   1. both modules at W=1 against the board's 4.9 headers, and 4.9, 6.1 and 6.12, warning-free,
#      checkpatch over the kernel C, and the key LED link's bit delay counted
#      in each compiled object
#   2. the host bench under AddressSanitizer+UBSan and under ThreadSanitizer
#   3. the C++ lint: clang-format (check only) and clang-tidy over the C++
#   4. the verdict's own tests on log fixtures, start-board.sh's argument
#      handling, the device install (packaging/check-install.sh), and that
#      every package a script asks for is in install-deps.sh's up-front list
#   5. the virtual-board suites (KUnit among them) on real 6.1 and 6.12
#      kernels, and on 4.9 (KUnit skipped: 4.9 has none), each program in
#      the parts of the table below, as boots of their own; a short run of
#      the benchmark and the panel page's tests in headless chromium
#      (web/test/run.sh), each against one boot of 6.1 and one of 4.9
#   6. the board harness's own tests (vm_selftest) and the stand-in's
#      (vm_padsim_selftest) on both kernels, when their sources changed since
#      they last passed on that kernel (marker in ~/.cache/panel/passed)
#
#   ./run-tests.sh [--full | --quick]
#
# --full  also runs 6 whatever changed, and boots the verdict's probe on both
#         kernels (vm/verdict-selftest.sh --board).
# --quick the inner loop: the host stages of 1-4 (of the kernel builds, the
#         board's 4.9 headers and 6.1 only), the boards of 5 and 6 on 6.1
#         only (the table's split is still checked for every kernel), no
#         panel page and no benchmark run; it names what it skipped, first
#         and again just before the count.
#
# The stages of 1-4 run while the boards run (at a lower priority); boots run
# one per two cores, two at a time on 2 to 5 cores (PANEL_BOARD_SLOTS overrides). Each board
# stage prints a line per finished test (and one a minute while a test runs
# long). At the end: each stage's
# time and CPU time, the ten slowest board tests, and as the last line the count of every
# check: "N passed, N failed[, N skipped]". Logs go to build/test-logs/.
set -uo pipefail

# The board programs split into parts, each booted on its own, on the
# kernels its row names (all: every kernel); a program not listed runs
# whole. Parts whose tests need no second CPU boot with one: under
# emulation a module unload costs a second of keeping two virtual CPUs in
# step, and one CPU takes one host core. The shift-register
# suites keep two (a frame masks interrupts on the CPU that sends it while
# the other runs on), and so do the two encoders at once and the
# reliability runs (readers, writers and unloads racing on two CPUs). The
# shift-register allocation walk does not (shift595_[!a]* leaves out
# shift595_alloc_fault): its 40 loads and unloads take two thirds of the
# time and of the host's CPU time on one CPU, a retry round included.
# The service and the tools are user space, which every kernel runs alike:
# their suites run on 6.1 and on the board's own 4.9, in the one-CPU part
# there; the modules' own tests run on all three. Every part costs a boot
# and a leak check (about 25 s of a host core on the debug kernels), so there
# are no more parts than that. On each kernel a test is in one part at most,
# and each test is in a part on some kernel (checked before the boots). The
# longest part comes first.
#   program   part   cpus  kernels   --args (globs of suite.name, comma-separated;
#                                    !GLOB leaves tests out)
board_parts=(
	"vm_tests   rest   1     6.12      !shift595_[!a]*,!encoder.two_encoders_*,!reliability.*,!service.*,!tools_*"
	"vm_tests   rest   1     6.1,4.9   !shift595_[!a]*,!encoder.two_encoders_*,!reliability.*"
	"vm_tests   smp    2     all       shift595_[!a]*,encoder.two_encoders_*,reliability.*"
)
kernels=(6.1 6.12 4.9)
board_timeout=1800

# part_runs_on KERNELS VERSION: whether a row's kernels column takes VERSION.
part_runs_on() { [[ $1 == all || ,$1, == *,$2,* ]]; }

usage() { sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
full=0
quick=0
for arg in "$@"; do
	case $arg in
	--full) full=1 ;;
	--quick) quick=1 ;;
	-h | --help) usage; exit 0 ;;
	*) echo "run-tests: unknown argument '$arg'" >&2; usage >&2; exit 2 ;;
	esac
done

[ $full -eq 1 ] && [ $quick -eq 1 ] && { echo "run-tests: --full and --quick exclude each other" >&2; exit 2; }
# The kernels whose boards run; --quick boots one and says what it left out.
booted=("${kernels[@]}")
quick_skips=()
if [ $quick -eq 1 ]; then
	booted=(6.1)
	for v in "${kernels[@]}"; do
		[ "$v" = 6.1 ] || quick_skips+=("kernel-$v, modules-$v and every board on $v")
	done
	quick_skips+=("web-6.1 and web-4.9 (the panel page's tests)" "bench-quick-6.1 and bench-quick-4.9 (the benchmark's short runs)")
fi

top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
logs=$top/build/test-logs
cache=${PANEL_CACHE:-$HOME/.cache/panel}
rm -rf "$logs"
mkdir -p "$logs/times" "$logs/cpu" "$cache/passed"
records=$logs/stages.tsv
: >"$records"
cores=$(nproc)
# Boots spend much of their time asleep: on 2 cores two side by side took
# 77 s where one after the other took 150 s. A board has at most two virtual
# CPUs, so on more cores there is room for one board per two.
if [ "$cores" -lt 2 ]; then
	default_slots=1
elif [ "$cores" -lt 6 ]; then
	default_slots=2
else
	default_slots=$((cores / 2))
fi
slots=${PANEL_BOARD_SLOTS:-$default_slots}
start_all=$SECONDS

say() { printf '== %s\n' "$*"; }
last_count() { grep -a -E '[0-9]+ passed, [0-9]+ failed' "$1" 2>/dev/null | tail -n 1; }

# children_cpu [PID]: CPU seconds (user + system) of the processes the shell
# PID (default: this one) has waited for, from fields 16 and 17 of its /proc
# stat (the fields after the command name in parentheses start at field 3).
clock_ticks=$(getconf CLK_TCK)
children_cpu() {
	local file=/proc/${1:-$BASHPID}/stat stat fields
	stat=$(<"$file")
	read -r -a fields <<<"${stat##*) }"
	echo $(((fields[13] + fields[14] + clock_ticks / 2) / clock_ticks))
}

# stage NAME CMD...: runs CMD, its output to build/test-logs/NAME.log, in a
# subshell of its own, so that the CPU time counted is CMD's alone; one line
# when it ends (the log's tail on failure); its record to stages.tsv.
stage() {
	local name=$1 log=$logs/$1.log status start=$SECONDS
	shift
	(
		"$@"
		status=$?
		children_cpu >"$logs/cpu/$name"
		exit $status
	) >"$log" 2>&1
	status=$?
	record "$name" "$status" $((SECONDS - start))
	return "$status"
}

# record NAME STATUS SECONDS [NOTE]
record() {
	local name=$1 status=$2 secs=$3 note=${4:-} log=$logs/$1.log
	printf '%s\t%s\t%s\t%s\n' "$name" "$status" "$secs" "$note" >>"$records"
	if [ "$status" -eq 0 ]; then
		say "$name ok ($secs s) $(last_count "$log")"
	else
		{
			say "$name FAILED after $secs s${note:+ ($note)}; last lines of ${log#"$top"/}:"
			tail -n 25 "$log" 2>/dev/null | sed 's/^/   | /'
		} | cat
	fi
}

# progress NAME RESULTS PID: follows a board's TAP as it is written, a line
# per finished test, and a line when one test runs long; each test's time goes
# to times/NAME (from the result line, else as seen from here, marked ~).
progress() {
	local name=$1 file=$2 pid=$3 line='' pending='' rc total='?' done=0 t0=0 now secs test
	local current='' beat=${EPOCHREALTIME/./}
	tail -s 0.2 -n +1 -F --pid="$pid" "$file" 2>/dev/null | while true; do
		IFS= read -r -t 10 line
		rc=$?
		now=${EPOCHREALTIME/./}
		# A test that runs long gets a line a minute.
		if [ -n "$current" ] && [ $((now - beat)) -ge 60000000 ]; then
			printf '   %s %s/%s still in %s (%d s)\n' "$name" "$done" "$total" "$current" \
				$(((now - t0) / 1000000))
			beat=$now
		fi
		if [ $rc -gt 128 ]; then
			pending+=$line # a part of a line read so far
			continue
		fi
		line=$pending$line
		pending=''
		[ $rc -eq 0 ] || [ -n "$line" ] || break
		line=${line%$'\r'}
		case $line in
		1..*) total=${line#1..} ;;
		'# start '*) t0=$now beat=$now current=${line#'# start '} ;;
		'ok '* | 'not ok '*)
			done=$((done + 1))
			current=''
			test=${line#* - }
			test=${test%% *}
			if [[ $line =~ \(([0-9]+\.[0-9]+)\ s\) ]]; then
				secs=${BASH_REMATCH[1]}
			else
				secs="~$(((now - t0) / 1000000)).$(printf '%03d' $(((now - t0) / 1000 % 1000)))"
				line+=" (${secs} s)"
			fi
			printf '   %s %s/%s %s%s\n' "$name" "$done" "$total" "${line#* - }" \
				"$([[ $line == not* ]] && echo '   <-- FAILED')"
			printf '%s %s %s\n' "${secs#\~}" "$test" \
				"$name$([[ $secs == ~* ]] && echo ' (~)')" >>"$logs/times/$name"
			;;
		esac
		[ $rc -eq 0 ] || break
	done
}

# board NAME KERNEL PROGRAM PRELOAD [ARGS [CPUS]]: one boot, judged by the
# verdict.
board() {
	local name=$1 v=$2 prog=$3 preload=$4 args=${5:-} cpus=${6:-2} out=$top/build/$1 pid mon status
	local start=$SECONDS
	mkdir -p "$out"
	rm -f "$out/results.log"
	local cmd=(vm/run-board.sh --kernel "$v" --name "$name" --modules "build/modules-$v"
		--programs build/vm-programs --out "$out" --run "/bin/$prog" --timeout "$board_timeout"
		--cpus "$cpus")
	[ -n "$preload" ] && cmd+=(--preload "$preload")
	[ -n "$args" ] && cmd+=(--args "$args")
	say "$name started (/bin/$prog${args:+ $args}, $cpus CPU$([ "$cpus" -gt 1 ] && echo s))"
	"${cmd[@]}" >"$logs/$name.log" 2>&1 &
	pid=$!
	progress "$name" "$out/results.log" "$pid" &
	mon=$!
	wait "$pid"
	status=$?
	wait "$mon"
	# Each board runs in a subshell of its own (run_job), so this is its CPU.
	children_cpu >"$logs/cpu/$name"
	record "$name" "$status" $((SECONDS - start))
	return "$status"
}

# A content key of the files (and folders) given, relative to the top.
content_key() {
	find "$@" -type f ! -name '*~' -print0 2>/dev/null | LC_ALL=C sort -z | xargs -0 sha256sum |
		sha256sum | cut -c1-20
}

# ---------------------------------------------------------------- the host side
say "run-tests on $cores cores: boards $slots at a time$([ $full -eq 1 ] && echo ', --full')$([ $quick -eq 1 ] && echo ', --quick')"
say_skipped() { for s in "${quick_skips[@]}"; do say "--quick skips $s"; done; }
say_skipped
stage install-deps scripts/install-deps.sh || { echo "0 passed, 1 failed"; exit 1; }

# Checks that need no kernel tree of the virtual board, at a lower priority
# than the boards, which have time-bounded waits.
host_lane() {
	renice -n 10 "$BASHPID" >/dev/null 2>&1
	stage packages-listed scripts/check-packages.sh
	stage checkpatch scripts/checkpatch.sh
	stage modules-4.9-headers scripts/build-modules.sh 4.9-headers
	stage verdict-selftest vm/verdict-selftest.sh
	stage start-board-test tests/start-board-test.sh
	stage check-install-test tests/check-install-test.sh
	stage cxx-lint scripts/lint-cxx.sh
	stage host-bench scripts/host-bench.sh
	stage fuzz scripts/fuzz.sh
}
host_lane &
host_pid=$!

# What the boards need: the kernels, the modules built against them, the
# board programs.
stage vm-programs vm/build-programs.sh build/vm-programs &
programs_pid=$!
kernel_jobs=()
for v in "${booted[@]}"; do
	(stage "kernel-$v" vm/kernel/build-kernel.sh "$v" && stage "modules-$v" scripts/build-modules.sh "$v") &
	kernel_jobs+=($!)
done
programs_ok=1
wait "$programs_pid" || programs_ok=0
declare -A ready=()
for i in "${!booted[@]}"; do
	if wait "${kernel_jobs[$i]}" && [ $programs_ok -eq 1 ]; then
		ready[${booted[$i]}]=1
	fi
done

# The device install (programs, library, udev rule, systemd unit, dkms build
# against the 6.1 tree), beside the boards at the host lane's priority.
(renice -n 10 "$BASHPID" >/dev/null 2>&1; stage install-check packaging/check-install.sh) &

# ------------------------------------------------------------------- the boards
# Which programs run, in how many parts.
jobs_list=()
not_run=()
# split_check PROGRAM: on each kernel, every test of PROGRAM is in one of the
# parts that kernel boots at most (the boot's own final check, the leak scan,
# is in all of them), and every test is in a part on some kernel.
split_check() {
	local prog=$1 all v row p part cpus on globs mine parts dup seen='' missing bad=0
	local list=(qemu-arm "build/vm-programs/$prog" --list)
	all=$("${list[@]}" | sort)
	for v in "${kernels[@]}"; do
		mine='' parts=0
		for row in "${board_parts[@]}"; do
			read -r p part cpus on globs <<<"$row"
			[[ $p == "$prog" ]] && part_runs_on "$on" "$v" || continue
			IFS=, read -r -a g <<<"$globs"
			mine+=$("${list[@]}" "${g[@]}")$'\n'
			parts=$((parts + 1))
		done
		mine=$(grep -v '^$' <<<"$mine" | sort)
		dup=$(uniq -c <<<"$mine" | awk -v parts=$parts '$1 > 1 && $1 != parts { print $2 }')
		echo "$prog on $v: $(uniq <<<"$mine" | grep -c .) of $(wc -l <<<"$all") tests in $parts parts"
		[ -z "$dup" ] || { echo "in more than one part on $v:"; echo "$dup"; bad=1; }
		seen+=$mine$'\n'
	done
	missing=$(comm -23 <(echo "$all") <(grep -v '^$' <<<"$seen" | sort -u))
	[ -z "$missing" ] || { echo "in no part on any kernel:"; echo "$missing"; bad=1; }
	[ $bad -eq 0 ] && echo "1 passed, 0 failed"
	[ $bad -eq 0 ]
}

selftest_reason() { # PROGRAM KERNEL KEY: why it runs, or nothing
	local marker=$cache/passed/$1-$2-$3
	if [ $full -eq 1 ]; then
		echo "--full"
	elif [ ! -f "$marker" ]; then
		echo "no pass on $2 recorded for its sources as they are (changed, or never run here)"
	fi
}

if [ $programs_ok -eq 1 ]; then
	declare -A split_programs=()
	for row in "${board_parts[@]}"; do
		read -r prog _ <<<"$row"
		split_programs[$prog]=1
	done
	for prog in "${!split_programs[@]}"; do
		stage "split-$prog" split_check "$prog"
	done
fi

harness_key=$(content_key vm/harness tests/board/selftest tests/kmod/harness tests/kmod/Kbuild \
	tests/board/CMakeLists.txt vm/initramfs/init.cpp)
padsim_key=$(content_key vm/padsim vm/harness \
	tests/board/CMakeLists.txt vm/initramfs/init.cpp)
declare -A marker_of=() tree_of=()
for v in "${booted[@]}"; do
	if [ -n "${ready[$v]:-}" ]; then
		tree_of[$v]=$(basename "$(vm/kernel/build-kernel.sh "$v" 2>/dev/null | tail -n 1)")
	else
		not_run+=("board-$v (not run: its kernel, modules or the board programs did not build)")
	fi
done
# The parts first, each on the kernels its row names, in the table's order
# (its longest parts first), then the self-tests.
for row in "${board_parts[@]}"; do
	read -r prog part cpus on globs <<<"$row"
	for v in "${kernels[@]}"; do
		[ -n "${tree_of[$v]:-}" ] || continue
		part_runs_on "$on" "$v" || continue
		jobs_list+=("board-$v-$part|$v|$prog|padsim.ko|$globs|$cpus")
	done
done
for v in "${kernels[@]}"; do
	[ -n "${tree_of[$v]:-}" ] || continue
	for prog in vm_selftest vm_padsim_selftest; do
		key=$([ $prog = vm_selftest ] && echo "$harness_key" || echo "$padsim_key")
		key=$(echo "$key ${tree_of[$v]}" | sha256sum | cut -c1-20)
		why=$(selftest_reason "$prog" "$v" "$key")
		if [ -n "$why" ]; then
			say "$prog on $v runs: $why"
			preload=$([ $prog = vm_padsim_selftest ] && echo padsim.ko)
			jobs_list+=("$prog-$v|$v|$prog|$preload|")
			marker_of[$prog-$v]=$cache/passed/$prog-$v-$key
		else
			say "$prog on $v skipped: it passed at these sources before (--full runs it)"
		fi
	done
	if [ $full -eq 1 ]; then
		jobs_list+=("verdict-probe-$v|$v|-probe-||")
	fi
done
# The panel page in a browser, and the benchmark's short mode (it runs and
# its figures parse), each against one boot of 6.1 and one of the board's
# own 4.9 (neither under --quick).
if [ $quick -eq 0 ]; then
	for v in 6.1 4.9; do
		[ -n "${tree_of[$v]:-}" ] || continue
		jobs_list+=("web-$v|$v|-web-||" "bench-quick-$v|$v|-bench-||")
	done
fi

# Runs one entry of jobs_list.
run_job() {
	local name v prog preload globs
	IFS='|' read -r name v prog preload globs cpus <<<"$1"
	if [ "$prog" = -bench- ]; then
		say "$name started"
		stage "$name" bench/check-quick.sh "$v"
		return
	fi
	if [ "$prog" = -web- ]; then
		say "$name started"
		stage "$name" web/test/run.sh "$v"
		return
	fi
	if [ "$prog" = -probe- ]; then
		say "$name started"
		stage "$name" vm/verdict-selftest.sh --board "$v" "build/modules-$v" build/vm-programs \
			"$top/build/$name"
		return
	fi
	board "$name" "$v" "$prog" "$preload" "$globs" "${cpus:-2}" &&
		if [ -n "${marker_of[$name]:-}" ]; then touch "${marker_of[$name]}"; fi
}

# Longest first: the parts of the suites, then the self-tests; a free slot
# takes the next.
board_pids=()
running_boards() {
	local n=0 p
	for p in "${board_pids[@]}"; do
		kill -0 "$p" 2>/dev/null && n=$((n + 1))
	done
	echo "$n"
}
for job in "${jobs_list[@]}"; do
	while [ "$(running_boards)" -ge "$slots" ]; do
		sleep 1
	done
	run_job "$job" &
	board_pids+=($!)
done
# Everything started here (the host lane included) ends before the count.
wait
# The key LED link's bit delay as compiled for each kernel built above.
bit_delay_objects=()
if [ $quick -eq 1 ]; then
	for v in 4.9-headers "${booted[@]}"; do
		bit_delay_objects+=("build/src-$v/keypad/mbi6023_link.o")
	done
fi
stage bit-delay scripts/check-bit-delay.sh "${bit_delay_objects[@]}"

# -------------------------------------------------------------------- the count
passed=0
failed=0
skipped=0
failures=()
while IFS=$'\t' read -r name status secs note; do
	log=$logs/$name.log
	line=$(last_count "$log")
	if [ -n "$line" ]; then
		p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+')
		f=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+')
		passed=$((passed + p))
		failed=$((failed + f))
		skipped=$((skipped + $(grep -oE '[0-9]+ skipped' <<<"$line" | grep -oE '[0-9]+' || echo 0)))
		if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then
			failed=$((failed + 1))
		fi
	elif [ "$status" -eq 0 ]; then
		passed=$((passed + 1))
	else
		failed=$((failed + 1))
	fi
	[ "$status" -eq 0 ] || failures+=("$name (log: ${log#"$top"/})")
done <"$records"
for n in "${not_run[@]}"; do
	failed=$((failed + 1))
	failures+=("$n")
done

say "stage times (s: wall clock, CPU), the whole run $((SECONDS - start_all)) s, $(children_cpu $$) s of CPU:"
sort -t$'\t' -k3,3nr "$records" | while IFS=$'\t' read -r name status secs note; do
	printf '   %6s %6s  %-28s %s\n' "$secs" "$(cat "$logs/cpu/$name" 2>/dev/null || echo -)" "$name" \
		"$([ "$status" -eq 0 ] && echo ok || echo FAILED)"
done
if compgen -G "$logs/times/*" >/dev/null; then
	say "the ten slowest board tests:"
	cat "$logs"/times/* | sort -k1,1gr | head -n 10 | while read -r secs test where; do
		printf '   %9s s  %-44s %s\n' "$secs" "$test" "$where"
	done
fi
say_skipped
if [ ${#failures[@]} -gt 0 ]; then
	say "failed:"
	printf '   %s\n' "${failures[@]}"
fi
echo "$passed passed, $failed failed$([ "$skipped" -eq 0 ] || echo ", $skipped skipped")"
[ "$failed" -eq 0 ]
