#!/usr/bin/env bash
# Draws the benchmark's plots from one run's JSON (./run-bench.sh writes it
# to build/bench-<kernel>/bench.json), as SVG:
#   edge-to-record-latency.svg  how long an encoder step took to reach a
#                               reader, one bar per latency range (log scale)
#   steps-delivered.svg         records read against steps offered per
#                               second, one point per run of the sweep
#   one-encoder-vs-peer.svg     encoder 0 alone: edge to record (the keypad)
#                               and edge to event (the kernel's
#                               rotary-encoder driver), sorted samples
# A run of both kernels (run-bench.sh's default) gives each set twice, the
# production kernel's under these names and the test kernel's with -test
# before .svg.
#
#   bench/plot.sh BENCH_JSON OUT_DIR
set -euo pipefail

die() { echo "plot: $*" >&2; exit 2; }
[ $# -eq 2 ] || die "usage: $0 BENCH_JSON OUT_DIR"
json=$1
mkdir -p "$2"
out=$(cd "$2" && pwd)
[ -f "$json" ] || die "no $json"

. "$(dirname "$0")/../scripts/lib/ensure-packages.sh"
ensure_packages gnuplot-nox jq

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Both kernels: once for each, from its own part of the JSON.
if jq -e 'has("release") and has("test")' "$json" >/dev/null; then
	jq .release "$json" >"$work/release.json"
	jq .test "$json" >"$work/test.json"
	"$0" "$work/release.json" "$out"
	"$0" "$work/test.json" "$work/test"
	for f in "$work"/test/*.svg; do
		cp "$f" "$out/$(basename "$f" .svg)-test.svg"
	done
	exit 0
fi

kernel=$(jq -r .kernel "$json")
median=$(jq -r '.rows[] | select(.key == "encoder_edge_to_record_median_us") | .value' "$json")
p99=$(jq -r '.rows[] | select(.key == "encoder_edge_to_record_p99_us") | .value' "$json")
samples=$(jq '.latency_us | length' "$json")
[ "$samples" -gt 0 ] || die "$json holds no latency samples"

# Ten bins a decade: the bulk and the tail both show.
jq -r '.latency_us[]' "$json" | awk '
	$1 > 0 { n[int(log($1) / log(10) * 10)]++ }
	END { for (b in n) printf "%g %g %d\n", 10 ^ (b / 10), 10 ^ ((b + 1) / 10), n[b] }' |
	sort -g >"$work/latency.dat"

jq -r '.sweep[] | "\(.offered_per_s) \(.delivered_per_s) \(if .lost == 0 and .misread == 0 then 1 else 0 end)"' \
	"$json" | sort -g >"$work/sweep.dat"
[ -s "$work/sweep.dat" ] || die "$json holds no sweep"
max_rate=$(awk 'BEGIN { m = 3846 } $1 > m { m = $1 } END { print m * 1.1 }' "$work/sweep.dat")

gnuplot <<EOF
set terminal svg size 860,520 dynamic enhanced font "sans,13" background "white"
set grid
set key top right

set output "$out/edge-to-record-latency.svg"
set title sprintf("Encoder edge to record read, kernel $kernel: %d steps, median %.0f µs, p99 %.0f µs", $samples, $median, $p99)
set xlabel "edge to record read (µs, log scale)"
set ylabel "steps"
set logscale x
set yrange [0:*]
set style fill solid 0.6 border lc rgb "#1f4e79"
set arrow 1 from 260, graph 0 to 260, graph 1 nohead dt 2 lw 2 lc rgb "#c00000"
set label 1 "260 µs settle wait" at 260, graph 0.95 offset 0.5,0 tc rgb "#c00000"
plot "$work/latency.dat" using (sqrt(\$1 * \$2)):3:(\$2 - \$1) with boxes lc rgb "#5b9bd5" title "steps in each range"

unset logscale x
unset arrow 1
unset label 1
set output "$out/steps-delivered.svg"
set title "Encoder steps offered against records read, all eight encoders, kernel $kernel"
set xlabel "steps offered per second"
set ylabel "correct records read per second"
set xrange [0:$max_rate]
set yrange [0:$max_rate]
set key top left
set arrow 2 from 3846, graph 0 to 3846, graph 1 nohead dt 2 lw 2 lc rgb "#c00000"
set label 2 "3846/s: one run per 260 µs" at 3846, graph 0.5 right offset -0.5,0 tc rgb "#c00000"
plot x with lines dt 3 lc rgb "#808080" title "every step read", \
     "$work/sweep.dat" using 1:2 with lines lc rgb "#5b9bd5" notitle, \
     "$work/sweep.dat" using 1:(\$3 == 1 ? \$2 : 1/0) with points pt 7 ps 1.2 lc rgb "#2e7d32" title "run without loss", \
     "$work/sweep.dat" using 1:(\$3 == 0 ? \$2 : 1/0) with points pt 5 ps 1.2 lc rgb "#c00000" title "run with steps lost"
EOF

# Encoder 0 alone against the peer, when the run measured both.
sorted_samples() {
	jq -r --arg k "$1" '(.[$k] // []) | sort | length as $n
		| to_entries[] | "\((.key + 0.5) / $n * 100) \(.value)"' "$json"
}
sorted_samples ours1_latency_us >"$work/ours1.dat"
sorted_samples peer_latency_us >"$work/peer.dat"
if [ -s "$work/ours1.dat" ] && [ -s "$work/peer.dat" ]; then
	gnuplot <<EOF
set terminal svg size 860,520 dynamic enhanced font "sans,13" background "white"
set grid
set key top left
set output "$out/one-encoder-vs-peer.svg"
set title "Encoder 0 alone, edges spaced, kernel $kernel: edge to record or event in a reader's hands"
set xlabel "share of steps (%)"
set ylabel "edge to record or event (µs, log scale)"
set logscale y
set xrange [0:100]
plot "$work/ours1.dat" using 1:2 with lines lw 2 lc rgb "#1f4e79" title "keypad module, reader polling the node", \\
     "$work/peer.dat" using 1:2 with lines lw 2 lc rgb "#c55a11" title "kernel rotary-encoder driver, evdev reader"
EOF
fi
echo "plot: wrote the plots of kernel $kernel into $out" >&2
