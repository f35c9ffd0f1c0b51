#!/bin/sh
# The desktop window's cost beside a plain X program's, on one Xvfb: zor's
# window (zor_pacing_bench --host=window) and zor_plain_window, which draws
# the same fire band through an MIT-SHM image and sends only its changed
# rows, each in a window of WIDTHxHEIGHT, RUNS runs of SECONDS seconds each,
# interleaved so that a busy moment of the machine falls on both. Prints
# the medians of their CPU seconds a second (the process's own, sampled
# from /proc after a warm-up) and of the X server's meanwhile, their ratio,
# and whether zor's is within 1.5 times the plain program's.
#
#   bench/window_cost.sh BUILD_DIR [RUNS] [SECONDS] [WIDTHxHEIGHT]
set -eu
build=$(cd "$1" && pwd)
runs=${2:-5}
seconds=${3:-10}
size=${4:-960x720}
width=${size%x*}
height=${size#*x}
warmup=2
# Each program runs on a little past the sampled window.
run_seconds=$((seconds + warmup + 2))
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
xvfb=
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -n1 "$work/display")

# Samples $program and the X server over the measured window; appends
# "program server" CPU seconds a second to $1.
measure() {
  sleep "$warmup"
  a=$(ticks "$program"); sa=$(ticks "$xvfb")
  sleep "$seconds"
  b=$(ticks "$program"); sb=$(ticks "$xvfb")
  echo "$a $b $sa $sb" | awk -v s="$seconds" -v hz="$hz" '{printf "%.4f %.4f\n", ($2 - $1) / hz / s, ($4 - $3) / hz / s}' >>"$1"
  wait "$program" 2>/dev/null || true
  program=
}

run_zor() {
  (cd "$here/data" && DISPLAY=$display WAYLAND_DISPLAY= exec "$build/bench/zor_pacing_bench" --host=window \
    --seconds="$run_seconds" --warmup=0 --out="$work/zor.out" </dev/null >/dev/null 2>&1) &
  program=$!
  window=$(DISPLAY=$display timeout 20 xdotool search --sync --classname '^zor' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && DISPLAY=$display xdotool windowmove "$window" 0 0 windowsize "$window" "$width" "$height" \
    2>/dev/null || true
  measure "$work/zor"
}

run_plain() {
  DISPLAY=$display "$build/bench/zor_plain_window" --width="$width" --height="$height" --seconds="$run_seconds" \
    --palette="$here/data/zor.pal" </dev/null >/dev/null 2>&1 &
  program=$!
  measure "$work/plain"
}

for _ in $(seq "$runs"); do
  run_zor
  run_plain
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
zor=$(cut -d' ' -f1 "$work/zor" | median)
zor_x=$(cut -d' ' -f2 "$work/zor" | median)
plain=$(cut -d' ' -f1 "$work/plain" | median)
plain_x=$(cut -d' ' -f2 "$work/plain" | median)
printf '\nThe window at %s beside a plain MIT-SHM program, %s runs of %s s, medians of CPU-s/s\n' "$size" "$runs" "$seconds"
printf '%-26s %9s %9s\n' program itself "X server"
printf '%-26s %9s %9s\n' "zor, window" "$zor" "$zor_x"
printf '%-26s %9s %9s\n' "plain MIT-SHM program" "$plain" "$plain_x"
awk -v z="$zor" -v p="$plain" 'BEGIN {
  r = p > 0 ? z / p : 0
  printf "window %.4f / plain %.4f = %.2fx <= 1.5: %s\n", z, p, r, (p > 0 && r <= 1.5) ? "holds" : "MISSED" }'
