#!/usr/bin/env bash
# Proves the benchmark runs and its output parses: one short run
# (./run-bench.sh --quick --json --debug: the test kernel only) per kernel
# named (default 6.1), then checks
# of the JSON's shape. No check looks at how fast anything was: the figures
# are printed, never judged. The last line counts the checks:
#   "N passed, N failed"
#
#   bench/check-quick.sh [6.1] [6.12]
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. scripts/lib/ensure-packages.sh
ensure_packages jq || exit 1
[ $# -gt 0 ] || set -- 6.1

passed=0 failed=0
check() {
	local what=$1
	shift
	if "$@" >/dev/null 2>&1; then
		passed=$((passed + 1))
		echo "ok - $what"
	else
		failed=$((failed + 1))
		echo "not ok - $what"
	fi
}

# jq_on FILTER-ARGS... FILE: jq -e on FILE, false for an empty FILE (on no
# input at all, jq -e succeeds).
jq_on() {
	[ -s "${*: -1}" ] && jq -e "$@"
}

# Every figure the table carries, by its stable key.
keys=(hc595_irqs_masked_ms hc595_busy_ms hc595_refresh_period_ms hc595_blink_ms
	hc595_trace_busy_ms hc595_trace_on_cpu_ms hc595_trace_counted_before_run_us hc595_trace_masked_ms hc595_trace_wait_us
	hc595_trace_hardirq_us hc595_trace_softirq_us hc595_trace_before_us hc595_trace_after_us
	keypad_read_us image_read_us image_write_us keypad_read_record_us
	keyled_bit_delay_ns udelay_100us_us
	encoder_edge_to_record_median_us encoder_edge_to_record_p99_us
	encoder_edge_to_handler_read_median_us
	encoder_sustained_steps_per_s encoder_first_loss_steps_per_s encoder_most_records_per_s
	service_input_latency_median_us service_input_latency_p99_us
	service_socket_latency_median_us service_socket_latency_p99_us service_idle_cpu_percent
	service_edge_to_input_event_median_us peer_encoder_edge_to_event_median_us
	service_poll1ms_input_latency_median_us service_poll1ms_edge_to_input_event_median_us
	service_poll1ms_idle_cpu_percent
	ours1_edge_to_record_median_us ours1_edge_to_record_p99_us ours1_sustained_steps_per_s
	ours1_cpu_us_per_step peer_button_edge_to_event_median_us button_edge_to_record_median_us)
keys_json=$(printf '%s\n' "${keys[@]}" | jq -R . | jq -s .)

for kernel in "$@"; do
	out=$top/build/bench-quick-$kernel
	json=$out/stdout.json
	mkdir -p "$out"
	rm -f "$json" "$out/table.txt" # a run that writes nothing must fail the checks
	# What the test command's earlier stages built is taken as it is.
	reuse=()
	[ -f "build/modules-$kernel/padsim.ko" ] && reuse=(--reuse-builds)
	echo "== ./run-bench.sh --quick --json --debug --kernel $kernel"
	status=0
	./run-bench.sh --quick --json --debug --kernel "$kernel" --out "$out" "${reuse[@]}" \
		>"$json" 2>"$out/run.log" || status=$?
	[ "$status" -eq 0 ] || tail -n 20 "$out/run.log"
	check "$kernel: the quick run finished" test "$status" -eq 0
	check "$kernel: stdout is one JSON object" jq_on -s 'length == 1 and (.[0] | type == "object")' "$json"
	check "$kernel: a quick run on the kernel it booted" \
		jq_on --arg k "$kernel" '.mode == "quick" and (.kernel | startswith($k + "."))' "$json"
	# A figure may be missing (no run of the sweep without loss on a slow
	# host), but then its note says why.
	check "$kernel: every figure of the table is there, measured or saying why not" \
		jq_on --argjson keys "$keys_json" '
			[.rows[].key] as $have
			| ($keys - $have | length) == 0
			and all(.rows[]; (.value | type) == "number" or (.note | length) > 0)' \
		"$json"
	# The service is part of the board's programs: its figures must come out
	# (at its default interval; the short mode leaves the shortest out).
	check "$kernel: the service was started and measured" \
		jq_on 'all(.rows[] | select(.key | startswith("service_")) | select(.key | startswith("service_poll") | not);
			(.value | type) == "number")' \
		"$json"
	# Every board kernel has the trace events: the traced frames must come out.
	check "$kernel: the refresh thread's frames were traced and broken down" \
		jq_on 'all(.rows[] | select(.key | startswith("hc595_trace_")); (.value | type) == "number")' \
		"$json"
	# The breakdown splits each frame's time on the CPU, counting nothing twice.
	check "$kernel: each traced frame's parts add up to its time on the CPU" \
		jq_on '(.traced_frames | length) > 0 and all(.traced_frames[];
			(.before_us + .masked_us + .wait_us + .after_us + .hardirq_us + .softirq_us - .on_cpu_us
			 | fabs) <= 1 and .masked_us > 0 and .irq_in_wait_us <= .hardirq_us + .softirq_us + 1)' \
		"$json"
	check "$kernel: each ratio is its value over its reference" \
		jq_on 'all(.rows[] | select(.value != null and .reference != null);
			.ratio != null and ((.ratio - .value / .reference) | fabs) <= 1e-4 * (.ratio | fabs) + 1e-9)' \
		"$json"
	check "$kernel: latency samples and sweep runs for the plots" \
		jq_on '(.latency_us | length) > 0 and (.sweep | length) > 0
			and all(.sweep[]; .offered >= .delivered and .offered > 0)' "$json"
	check "$kernel: the table was printed" grep -q '^figure ' "$out/table.txt"
	if [ "$status" -eq 0 ]; then
		echo "   board time: $(jq -r '.board_seconds' "$json") s of benchmark," \
			"$(jq -r '.board_run_seconds' "$json") s from boot to power-off"
	fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
