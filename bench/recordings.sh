#!/bin/sh
# The recordings beside the best optimisers, in one run: with the clock held
# (faketime at one o'clock), 700 steps at 70 frames a second recorded as an
# APNG and as a GIF, then the same files as `apngopt -z0` and `gifsicle -O3`
# make them. Prints each size, the ratio and whether it is at most 1.05;
# then what a recorded frame costs in processor time (every thread, the
# helpers' compression included): the median of RUNS runs of 700 steps at
# full speed with each recording, less the median without one. With
# BEFORE (another build's zor) its sizes and costs go beside this one's.
#
#   bench/recordings.sh ZOR [RUNS] [BEFORE]
set -eu
zor=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
runs=${2:-5}
before=${3:-}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cp "$here/data/zor.pal" "$work/zor.pal"
steps=700
for tool in apngopt gifsicle faketime; do
  command -v $tool >/dev/null || { echo "bench/recordings.sh: $tool is missing (make setup installs it)" >&2; exit 1; }
done
{ head -c $((steps - 1)) /dev/zero | tr '\0' a; printf '\033'; } >"$work/keys"

# record PROGRAM FILE FPS: one run, its keys from the file, in the folder.
record() {
  (cd "$work" && env TZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1 ZOR_VIDEO=none ZOR_FPS=$3 ${2:+ZOR_RECORD=$2} \
    faketime -f '2026-01-01 01:00:00' "$1" <keys >/dev/null)
}
size() { wc -c <"$1" | tr -d ' '; }
# median of the numbers on standard input
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# cpu PROGRAM [FILE]: the median processor seconds of RUNS full-speed runs
cpu() {
  i=0
  while [ $i -lt "$runs" ]; do
    (cd "$work" && env TZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1 ZOR_VIDEO=none ZOR_FPS=max ${2:+ZOR_RECORD=$2} \
      /usr/bin/time -f '%U %S' -o "$work/time" faketime -f '2026-01-01 01:00:00' "$1" <"$work/keys" >/dev/null)
    awk '{print $1 + $2}' "$work/time"
    i=$((i + 1))
  done | median
}

for build in this ${before:+before}; do
  program=$zor
  [ "$build" = before ] && program=$before
  echo "recordings ($build build: $program), $steps steps at 70 frames/s, the clock held"
  record "$program" run.png 70
  record "$program" run.gif 70
  # (apngopt takes a name that starts with / for an option: names relative to the folder)
  (cd "$work" && apngopt -z0 run.png opt.png >apngopt.log) || { tail -3 "$work/apngopt.log" >&2; exit 1; }
  gifsicle -O3 "$work/run.gif" -o "$work/opt.gif"
  for pair in "APNG run.png opt.png apngopt-z0" "GIF run.gif opt.gif gifsicle-O3"; do
    set -- $pair
    ours=$(size "$work/$2")
    theirs=$(size "$work/$3")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.3f", a / b}')
    holds=$(awk -v r="$ratio" 'BEGIN {print (r <= 1.05) ? "yes" : "NO"}')
    printf '  %-5s %10d bytes  %s %10d bytes  %sx  (<= 1.05x: %s)\n' "$1" "$ours" "$4" "$theirs" "$ratio" "$holds"
  done
  none=$(cpu "$program")
  for format in png gif; do
    with=$(cpu "$program" "run.$format")
    awk -v w="$with" -v n="$none" -v s="$steps" -v f="$format" \
      'BEGIN {printf "  a recorded frame, %s: %.3f ms CPU in all threads (median of runs, less none)\n", f, (w - n) * 1e3 / s}'
  done
done
exit 0
