#!/usr/bin/env bash
# Ours over two OpenCV yardsticks for every cell of the live-pipeline
# benchmark (1920 x 1080 and 4000 x 3000, one thread and all, both filters),
# with AVX-512 on and off, each setting from one run, and the 16-bit frame
# copy of the same run beside them. The equal-work yardstick is the chain a
# user would write with OpenCV for the same picture (unpack, Bayer to BGR,
# the 3 x 3 matrix, the 12-bit gamma table, BGR to BGRA); the other is
# OpenCV's Bayer to BGR alone. A chain whose picture differs from ours fails
# the run.
#
#   bench/ratios.sh [build-dir]          (default build/bench)
#   REPS=10 MIN_TIME=2 bench/ratios.sh     (seconds as a plain number)
#
# Each cell runs ours and OpenCV frame for frame, the order swapped every
# pair, and a repetition's ratio is the median of its pairs' ratios: other
# work on the machine slows the two frames of a pair alike, so the ratio
# holds where either side's own time moves with the load. The cell shows the
# median of the repetitions. One-thread cells time the CPU time of the
# benchmark's thread, where all of the work of either side runs; all-thread
# cells time the wall clock, as the user waits for a frame.
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$src/build/bench"}
reps=${REPS:-5}
min_time=${MIN_TIME:-1}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

. "$src/scripts/deps.sh"
vistrel_install_deps $VISTREL_BENCH_PACKAGES

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTREL_BENCH=ON -DVISTREL_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_pipeline >/dev/null

run() # setting, then the environment it runs in
{
    setting=$1
    shift
    env "$@" "$build/bench/bench_pipeline" --benchmark_filter='LiveAgainstOpenCv|FrameCopy' \
        --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
        --benchmark_out="$out/$setting.json" --benchmark_out_format=json >/dev/null 2>&1
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
run on
echo "load between: $(cut -d' ' -f1-3 /proc/loadavg)"
run off VISTREL_BENCH_NO_AVX512=1
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$out" <<'PY'
import json, sys

def medians(path):
    rows, errors = {}, []
    for b in json.load(open(path))["benchmarks"]:
        if b.get("error_occurred"):
            errors.append(f"{b['run_name']}: {b.get('error_message', 'failed')}")
            continue
        if b.get("aggregate_name") != "median":
            continue
        parts = [p for p in b["run_name"].split("/") if p != "real_time"]
        rows[tuple(parts)] = b
    return rows, errors

yardsticks = [("BM_LiveAgainstOpenCvChain", "equal work: the OpenCV chain"),
              ("BM_LiveAgainstOpenCv", "OpenCV's demosaic alone")]
filters = [("fast-linear / bilinear", "2"), ("pattern recognition / edge-aware", "0")]
cells = [(w, h, t) for w, h in (("1920", "1080"), ("4000", "3000")) for t in ("1", "0")]
failed = []
for setting, title in (("on", "AVX-512 as the processor has it"), ("off", "VISTREL_BENCH_NO_AVX512=1")):
    m, errors = medians(f"{sys.argv[1]}/{setting}.json")
    failed += [f"{title}: {e}" for e in errors]
    for name, yardstick in yardsticks:
        print(f"\n{title}, {yardstick}: ratio (ms ours / ms OpenCV); one thread CPU time, all threads wall time")
        print(f"{'cell':<22}" + "".join(f"{f[0]:>36}" for f in filters) + f"{'frame copy':>12}")
        for w, h, t in cells:
            line = f"{w}x{h}, {'1 thread' if t == '1' else 'all threads':<11}"
            for _, filt in filters:
                b = m.get((name, w, h, t, filt))
                cell = f"{b['ratio']:.2f} ({b['ours_ms']:.2f} / {b['opencv_ms']:.2f})" if b else "n/a"
                line += f"{cell:>36}"
            copy = m.get(("BM_FrameCopy16", w, h, t))
            line += f"{copy['real_time']:>12.2f}" if copy else f"{'n/a':>12}"
            print(line)
for f in failed:
    print(f"FAILED {f}", file=sys.stderr)
sys.exit(1 if failed else 0)
PY
