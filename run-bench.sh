#!/usr/bin/env bash
# Boots the virtual board with the stand-in pad driver and both front-panel
# modules, runs the benchmark inside it, and prints one table: each figure
# beside the reference it is divided by (a documented timing, a call
# measured in the same run, or the same figure of the kernel's own
# rotary-encoder driver on the same pads), and their ratio. Figures come
# from what the board records (pad calls with time, CPU and interrupt
# masking; key records as the node delivers them; the scheduler's processor
# time), never from a pass/fail threshold: nothing here fails on a time.
#
# By default the board boots twice, one kernel after the other: the test
# kernel (lockdep, KASAN, UBSAN, kmemleak, fault injection) and its
# production build (vm/kernel/release.config), and the table shows both
# side by side. --release or --debug boots only one of them.
#
#   ./run-bench.sh [--kernel 6.1|6.12|4.9] [--release | --debug]
#                  [--seconds N | --quick] [--json]
#                  [--out DIR] [--plots DIR] [--reuse-builds]
#
# --kernel    which kernel the board boots (default 6.1)
# --release   only the production build of that kernel
# --debug     only the test kernel
# --seconds   how long the measurements run, roughly (default 60, 10..3600)
# --quick     a few seconds of measurement, to prove the benchmark runs
# --json      print the figures as JSON (rows, latency samples, sweep); of
#             both kernels: {"test": {...}, "release": {...}}
# --out       where the run's files go (default build/bench-<kernel>):
#             table.txt, bench.json, board/ (the board's logs); of both
#             kernels, each in a folder of its own (6.1/, 6.1-release/)
#             and the side-by-side table.txt and bench.json on top
# --plots     also draw the plots (gnuplot, SVG) into DIR
# --reuse-builds  take the modules and the board programs that the test
#             command's stages left in build/ (build/modules-<kernel>,
#             build/vm-programs/panel_bench and paneld) instead of building
#             them again (the production kernel's modules are always built,
#             or restored from the module cache)
#
# Build output and progress go to stderr; stdout is the table or the JSON.
set -euo pipefail

top=$(cd "$(dirname "$0")" && pwd)

die() { echo "run-bench: $*" >&2; exit 2; }
say() { printf '== %s\n' "$*" >&2; }

# The benchmark's own module, built in a copy like the others: it links a
# copy of the key LED link's source and calls the stand-in's pad operations.
build_bench_module() {
	local tree=$1 symbols=$2 src=$3 log=$3.log
	rm -rf "$src"
	mkdir -p "$src"
	(cd "$top" && tar -cf - bench/kmod keypad platform) | tar -xf - -C "$src"
	make -C "$tree" ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- W=1 -j"$(nproc)" \
		M="$src/bench/kmod" KBUILD_EXTRA_SYMBOLS="$symbols" modules >"$log" 2>&1 ||
		{ tail -n 30 "$log" >&2; die "the benchmark module did not build"; }
	if grep -E -i 'warning:|error:' "$log" >&2; then
		die "the benchmark module's build is not clean"
	fi
}

# One marked part of what the benchmark printed on the board.
section() {
	sed -n "/^== panel bench $1\$/,/^== panel bench /{/^== panel bench /d;p}" "$2"
}

# The kernel's own input drivers the benchmark compares with, from the
# kernel's tree; a kernel without them runs the rest (the benchmark says
# which facility is missing).
peer_modules() {
	local tree=$1 ko
	for ko in drivers/input/misc/rotary_encoder.ko drivers/input/keyboard/gpio_keys_polled.ko; do
		[ -f "$tree/$ko" ] && printf '%s\n' "$tree/$ko"
	done
	return 0
}

# bench_kernel KERNEL OUT ARGS TIMEOUT REUSE: one boot of KERNEL (6.1,
# 6.1-release, ...) with the benchmark; its table.txt and bench.json in OUT.
bench_kernel() {
	local kernel=$1 out=$2 args=$3 timeout_s=$4 reuse=$5
	say "kernel $kernel"
	local tree modules=$top/build/modules-$kernel
	local symbols=$top/build/src-$kernel/vm/padsim/Module.symvers
	tree=$(vm/kernel/build-kernel.sh "$kernel" | tail -n 1)
	if [ "$reuse" -eq 0 ] || [ ! -f "$symbols" ] || [ ! -f "$modules/padsim.ko" ]; then
		say "modules"
		scripts/build-modules.sh "$kernel" >&2
	fi
	[ -f "$symbols" ] || die "no $symbols: scripts/build-modules.sh did not build the stand-in"
	say "benchmark module"
	mkdir -p "$out"
	build_bench_module "$tree" "$symbols" "$out/src"
	rm -rf "$out/modules"
	mkdir -p "$out/modules"
	cp "$modules/padsim.ko" "$modules/drv_ms_cus_tormel_keypad.ko" \
		"$modules/drv_ms_cus_tch74hc595.ko" "$out/src/bench/kmod/panel_bench_kmod.ko" \
		$(peer_modules "$tree") "$out/modules/"
	# The benchmark program, and the panel service it starts on the board.
	rm -rf "$out/programs"
	mkdir -p "$out/programs"
	if [ "$reuse" -eq 1 ] && [ -x "$top/build/vm-programs/panel_bench" ] &&
		[ -x "$top/build/vm-programs/paneld" ]; then
		cp "$top/build/vm-programs/panel_bench" "$top/build/vm-programs/paneld" "$out/programs/"
	else
		say "benchmark program and the panel service"
		vm/build-programs.sh "$out/programs" panel_bench paneld >&2
	fi

	say "running the benchmark on the board ($kernel, ${args#--})"
	local start=$SECONDS status=0 board_s results=$out/board/results.log
	vm/run-board.sh --kernel "$kernel" --modules "$out/modules" --programs "$out/programs" \
		--out "$out/board" --preload padsim.ko --run /bin/panel_bench --args "$args" \
		--demo --what benchmark --timeout "$timeout_s" >&2 || status=$?
	board_s=$((SECONDS - start))
	if [ "$status" -ne 0 ]; then
		tail -n 30 "$results" >&2 2>/dev/null || true
		die "the board run failed (verdict: $out/board/verdict.log, kernel log: $out/board/console.log)"
	fi

	section table "$results" >"$out/table.txt"
	[ -s "$out/table.txt" ] || die "the board printed no table (see $results)"
	section json "$results" | jq --argjson s "$board_s" '. + {board_run_seconds: $s}' \
		>"$out/bench.json" || die "the board printed no JSON that parses (see $results)"
}

# side_by_side TEST_JSON RELEASE_JSON: one table of both kernels' figures,
# each with its ratio, the production kernel's rows in their order. A
# reference measured in the run (a /dev/zero read, the peer's figure) is
# each kernel's own; the column shows the production run's.
side_by_side() {
	jq -r -n --slurpfile t "$1" --slurpfile r "$2" '
		def pad($w): . + (if $w > length then " " * ($w - length) else "" end);
		def num: if . == null then "-" else fabs as $a
			| if $a >= 1000 then round elif $a >= 100 then . * 10 | round / 10
			  elif $a >= 10 then . * 100 | round / 100 else . * 1000 | round / 1000 end
			| tostring end;
		def ratio: if . == null then "-" else (. * 1000 | round / 1000 | tostring) end;
		($t[0].rows | map({(.key): .}) | add) as $test
		| [["figure", "reference (divided by; the production run\u0027s)", "test kernel", "ratio", "production", "ratio"]]
		  + [$r[0].rows[] as $row | ($test[$row.key] // {}) as $d
			| [$row.figure,
			   (if $row.reference != null then ($row.reference | num) + " " + $row.unit + " " + $row.reference_what
			    else $row.reference_what end),
			   (if $d.value != null then ($d.value | num) + " " + $row.unit else "-" end),
			   ($d.ratio | ratio),
			   (if $row.value != null then ($row.value | num) + " " + $row.unit else "-" end),
			   ($row.ratio | ratio)]]
		| . as $cells
		| [range(0; 6) as $c | [$cells[][$c] | length] | max] as $w
		| "kernel \($r[0].kernel): test build beside production build, \($r[0].mode) runs",
		  ($cells[] | [to_entries[] | .key as $k | .value | pad($w[$k] + 2)] | add | sub(" +$"; "")),
		  "notes (production build):",
		  ($r[0].rows[] | select(.note != "") | "  \(.figure): \(.note)")'
}

# Everything in one function, read whole before it runs: editing this file
# during a run cannot change the run.
main() {
	local kernel=6.1 seconds=60 quick=0 json=0 out='' plots='' reuse=0 which=both
	while [ $# -gt 0 ]; do
		case $1 in
		--kernel) kernel=${2:?--kernel needs 6.1, 6.12 or 4.9}; shift 2 ;;
		--release) which=release; shift ;;
		--debug) which=test; shift ;;
		--seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
		--quick) quick=1; shift ;;
		--json) json=1; shift ;;
		--out) out=${2:?--out needs a folder}; shift 2 ;;
		--plots) plots=${2:?--plots needs a folder}; shift 2 ;;
		--reuse-builds) reuse=1; shift ;;
		-h | --help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
		*) die "unknown argument '$1' (see --help)" ;;
		esac
	done
	case $kernel in 6.1 | 6.12 | 4.9) ;; *) die "--kernel takes 6.1, 6.12 or 4.9" ;; esac
	[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -ge 10 ] && [ "$seconds" -le 3600 ] ||
		die "--seconds takes a whole number from 10 to 3600"
	cd "$top"
	local name=$kernel
	[ "$which" = release ] && name=$kernel-release
	out=${out:-$top/build/bench-$name}
	mkdir -p "$out"
	out=$(cd "$out" && pwd)

	say "installing what is missing"
	scripts/install-deps.sh >&2
	. scripts/lib/ensure-packages.sh
	ensure_packages jq >&2
	[ -z "$plots" ] || ensure_packages gnuplot-nox >&2

	local args timeout_s
	if [ "$quick" -eq 1 ]; then
		args=--quick timeout_s=600
	else
		args=--seconds=$seconds timeout_s=$((seconds * 5 + 600))
	fi
	local start=$SECONDS
	if [ "$which" != both ]; then
		bench_kernel "$name" "$out" "$args" "$timeout_s" "$reuse"
		[ -z "$plots" ] || bench/plot.sh "$out/bench.json" "$plots" >&2
		if [ "$json" -eq 1 ]; then
			cat "$out/bench.json"
		else
			cat "$out/table.txt"
			echo "board: $(jq -r .board_run_seconds "$out/bench.json") s from boot to power-off; files in ${out#"$top"/}/"
		fi
		return 0
	fi

	# One board after the other: two at once would share the host's CPUs.
	bench_kernel "$kernel" "$out/$kernel" "$args" "$timeout_s" "$reuse"
	bench_kernel "$kernel-release" "$out/$kernel-release" "$args" "$timeout_s" "$reuse"
	jq -n --slurpfile t "$out/$kernel/bench.json" --slurpfile r "$out/$kernel-release/bench.json" \
		'{test: $t[0], release: $r[0]}' >"$out/bench.json"
	side_by_side "$out/$kernel/bench.json" "$out/$kernel-release/bench.json" >"$out/table.txt"
	[ -z "$plots" ] || bench/plot.sh "$out/bench.json" "$plots" >&2
	if [ "$json" -eq 1 ]; then
		cat "$out/bench.json"
	else
		cat "$out/table.txt"
		echo "boards: $((SECONDS - start)) s for both kernels, builds included; files in ${out#"$top"/}/"
	fi
}

main "$@"
