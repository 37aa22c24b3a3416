#!/usr/bin/env bash
# Measures the window's performance figures under Xvfb (1280x720):
# start to first lobby frame, the shuffle gather's busiest frame, idle CPU while
# the bid panel waits, and peak resident memory over a whole match at the table.
# Usage: tools/measure_window.sh [build-dir] [auto|opengl|software]
# (the renderer: auto, the default, draws in software under Xvfb, which offers no direct rendering)
set -euo pipefail
build=${1:-build/test}
renderer=${2:-auto}
bin="$build/src/app/callbreak"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
run() { SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x720x24" "$bin" --renderer "$renderer" --data-dir "$scratch/data-$1" "${@:2}" 2>/dev/null; }
echo "== idle probe at the first bid panel (real time) =="
(timeout 60 bash -c "$(declare -f run); bin=$bin scratch=$scratch renderer=$renderer run idle --demo --seed 7 --idle-probe 5" || true) | grep -E "idle CPU"
echo "== whole match at 4x speed: start-up, shuffle gather, peak memory =="
run match --demo --seed 7 --perf --speed 4 | grep -E "perf:"
if [ -x "$build/bench/bench_window_frame" ]; then
  echo "== benchmark: the gather frame =="
  xvfb-run -a -s "-screen 0 1280x720x24" "$build/bench/bench_window_frame" 2>/dev/null | tail -1
fi
