#!/bin/sh
# Ours over OpenCV's demosaic for every cell of the live-pipeline benchmark
# (1920 x 1080 and 4000 x 3000, one thread and all), with AVX-512 on and off,
# each setting from one interleaved run, and the 16-bit frame copy of the same
# run beside them.
#
#   bench/ratios.sh [build-dir]          (default build/bench)
#   REPS=10 MIN_TIME=0.5 bench/ratios.sh   (seconds as a plain number)
#
# One-thread cells compare the CPU time of the benchmark's thread, where all
# of the work runs on both sides: on a loaded machine the wall time of one
# thread is mostly the share of a core it was given. All-thread cells compare
# wall time, which is what they are for; their ratios hold only as far as the
# load falls on both sides alike, which the interleaving helps and the frame
# copy beside them shows.
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$src/build/bench"}
reps=${REPS:-5}
min_time=${MIN_TIME:-0.3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTREL_BENCH=ON -DVISTREL_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_pipeline >/dev/null

run() # setting, then the environment it runs in
{
    setting=$1
    shift
    env "$@" "$build/bench/bench_pipeline" --benchmark_filter='Live|OpenCv|FrameCopy' \
        --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
        --benchmark_out="$out/$setting.json" --benchmark_out_format=json >/dev/null 2>&1
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
run on
echo "load between: $(cut -d' ' -f1-3 /proc/loadavg)"
run off VISTREL_BENCH_NO_AVX512=1
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$out" <<'EOF'
import json, sys

def medians(path):
    rows = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        parts = [p for p in b["run_name"].split("/") if p != "real_time"]
        name, w, h, threads = parts[0], parts[1], parts[2], parts[3]
        filt = parts[4] if len(parts) > 4 else None
        rows[(name, filt, w, h, threads)] = b["cpu_time"] if threads == "1" else b["real_time"]
    return rows

pairs = [("fast-linear / bilinear", "2", "BM_OpenCvBayerBilinear16u"),
         ("pattern recognition / edge-aware", "0", "BM_OpenCvBayerEdgeAware16u")]
cells = [(w, h, t) for w, h in (("1920", "1080"), ("4000", "3000")) for t in ("1", "0")]
for setting, title in (("on", "AVX-512 as the processor has it"), ("off", "VISTREL_BENCH_NO_AVX512=1")):
    m = medians(f"{sys.argv[1]}/{setting}.json")
    print(f"\n{title} (ms: one thread CPU time, all threads wall time; medians)")
    print(f"{'cell':<22}" + "".join(f"{p[0]:>36}" for p in pairs) + f"{'frame copy':>12}")
    for w, h, t in cells:
        line = f"{w}x{h}, {'1 thread' if t == '1' else 'all threads':<11}"
        for _, filt, cv in pairs:
            ours = m.get(("BM_LivePipelineBayer10ToRgb32", filt, w, h, t))
            theirs = m.get((cv, None, w, h, t))
            cell = f"{ours / theirs:.2f} ({ours:.2f} / {theirs:.2f})" if ours and theirs else "n/a"
            line += f"{cell:>36}"
        copy = m.get(("BM_FrameCopy16", None, w, h, t))
        line += f"{copy:>12.2f}" if copy else f"{'n/a':>12}"
        print(line)
EOF
