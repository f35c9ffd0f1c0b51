#!/bin/sh
# The paced PC at its default speed, side by side in one run: for each host
# (none at ZOR_FPS=70, a window under Xvfb, a terminal in a tmux pane of
# 160x50 in 24-bit colour) RUNS runs of SECONDS each of zor_pacing_bench,
# and cacafire and aafire in the same pane for comparison where they are
# installed (nothing installs them for it). Prints the median
# of each figure and whether each target holds: 700 frames in 10 s within
# 1 %, frame-interval jitter (99th percentile) at most 2 ms, CPU seconds per
# second at most 0.01 (none), 0.03 (terminal) and 0.10 (window), and Esc to
# the closing screen within one frame and one present.
#
#   bench/pacing.sh BUILD_DIR [RUNS] [SECONDS]
set -eu
build=$(cd "$1" && pwd)
runs=${2:-3}
seconds=${3:-10}
warmup=2
here=$(cd "$(dirname "$0")/.." && pwd)
bench=$build/bench/zor_pacing_bench
work=$(mktemp -d)
xvfb=
cleanup() {
  tmux -L "zor-pacing-$$" kill-server 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A display of its own: Xvfb tells the number it took on descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -n1 "$work/display")

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
tmux_() { tmux -L "zor-pacing-$$" -f /dev/null "$@"; }

# One run of zor on host $1; its figures as one line in $work/$1.$2.
run_zor() {
  out=$work/$1.$2
  case $1 in
    none) (cd "$here/data" && ZOR_FPS=70 "$bench" --host=none --seconds="$seconds" --warmup="$warmup" --out="$out" </dev/null) ;;
    window) (cd "$here/data" && DISPLAY=$display WAYLAND_DISPLAY= "$bench" --host=window --seconds="$seconds" \
      --warmup="$warmup" --out="$out" </dev/null) ;;
    terminal)
      tmux_ new-session -d -x 160 -y 50 "cd '$here/data' && exec env TERM=tmux-256color COLORTERM=truecolor \
'$bench' --host=terminal --seconds=$seconds --warmup=$warmup --out='$out'"
      server=$(tmux_ display -p '#{pid}')
      sleep "$warmup"
      a=$(ticks "$server")
      sleep "$seconds"
      b=$(ticks "$server")
      echo "$a $b" | awk -v s="$seconds" -v hz="$hz" '{printf "%.4f\n", ($2 - $1) / hz / s}' >"$out.tmux"
      while tmux_ has-session 2>/dev/null && [ ! -s "$out" ]; do sleep 0.2; done
      tmux_ kill-server 2>/dev/null || true
      ;;
  esac
}

# CPU seconds a second of $1 in a 160x50 tmux pane, and of the tmux server
# drawing it, as "program tmux"; nothing when $1 is not installed.
run_other() {
  command -v "$1" >/dev/null || return 0
  tmux_ new-session -d -x 160 -y 50 "echo \$\$ > '$work/pid'; exec env TERM=tmux-256color COLORTERM=truecolor $1"
  for _ in $(seq 50); do [ -s "$work/pid" ] && break; sleep 0.1; done
  pid=$(cat "$work/pid")
  server=$(tmux_ display -p '#{pid}')
  sleep "$warmup"
  a=$(ticks "$pid"); sa=$(ticks "$server")
  sleep "$seconds"
  b=$(ticks "$pid"); sb=$(ticks "$server")
  tmux_ kill-server 2>/dev/null || true
  rm -f "$work/pid"
  echo "$a $b $sa $sb" | awk -v s="$seconds" -v hz="$hz" '{printf "%.4f %.4f\n", ($2 - $1) / hz / s, ($4 - $3) / hz / s}'
}

# The runs interleaved, so that a busy moment of the machine falls on all.
for i in $(seq "$runs"); do
  for host in none window terminal; do run_zor "$host" "$i"; done
  run_other cacafire >>"$work/cacafire"
  run_other aafire >>"$work/aafire"
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# The median over the runs of host $1's figure $2.
figure() { cat "$work/$1".[0-9]* | tr ' ' '\n' | sed -n "s/^$2=//p" | median; }
verdict() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN {print (v >= lo && v <= hi) ? "holds" : "MISSED"}'; }

frame_ms=$(awk 'BEGIN {printf "%.3f", 1000 / 70}')
# Esc comes into the keyboard just after a frame is shown, the worst case:
# that frame's successor takes it and ends the loop. A millisecond is left for
# the wake-up at its due time.
frame_slack_ms=$(awk -v f="$frame_ms" 'BEGIN {print f + 1}')
want_frames=$(awk -v s="$seconds" 'BEGIN {print 70 * s}')
printf '\nThe paced PC at 70 frames a second, %s runs of %s s, medians\n' "$runs" "$seconds"
printf '%-9s %8s %9s %9s %9s %10s %10s\n' host frames jitter99 jitterMax cpu_s/s esc_end_ms +present
for host in none window terminal; do
  printf '%-9s %8s %9s %9s %9s %10s %10s\n' "$host" "$(figure $host frames)" "$(figure $host jitter_p99_ms)" \
    "$(figure $host jitter_max_ms)" "$(figure $host cpu_s_per_s)" "$(figure $host esc_to_end_ms)" \
    "$(figure $host end_shown_ms)"
done
tmux_cpu=$(cat "$work"/terminal.*.tmux | median)
printf '\nCPU seconds per second, medians (the tmux server drawing the pane apart)\n'
printf '%-22s %8s %8s\n' program itself tmux
printf '%-22s %8s %8s\n' "zor, none" "$(figure none cpu_s_per_s)" -
printf '%-22s %8s %8s\n' "zor, window (Xvfb)" "$(figure window cpu_s_per_s)" -
printf '%-22s %8s %8s\n' "zor, terminal" "$(figure terminal cpu_s_per_s)" "$tmux_cpu"
for other in cacafire aafire; do
  if [ ! -s "$work/$other" ]; then
    printf '%-22s %8s %8s\n' "$other" "(not installed)" -
    continue
  fi
  printf '%-22s %8s %8s\n' "$other" "$(cut -d' ' -f1 "$work/$other" | median)" "$(cut -d' ' -f2 "$work/$other" | median)"
done

printf '\nTargets\n'
for host in none window terminal; do
  f=$(figure $host frames)
  printf '%-9s frames %s in [%s, %s]: %s\n' "$host" "$f" "$(awk -v w="$want_frames" 'BEGIN {print w * 0.99}')" \
    "$(awk -v w="$want_frames" 'BEGIN {print w * 1.01}')" \
    "$(verdict "$f" "$(awk -v w="$want_frames" 'BEGIN {print w * 0.99}')" "$(awk -v w="$want_frames" 'BEGIN {print w * 1.01}')")"
  printf '%-9s jitter p99 %s ms <= 2: %s\n' "$host" "$(figure $host jitter_p99_ms)" "$(verdict "$(figure $host jitter_p99_ms)" 0 2)"
  printf '%-9s Esc to the closing screen %s ms (shown %s ms) <= one frame (%s ms), then one present: %s\n' \
    "$host" "$(figure $host esc_to_end_ms)" "$(figure $host end_shown_ms)" "$frame_ms" "$(verdict "$(figure $host esc_to_end_ms)" 0 "$frame_slack_ms")"
done
printf 'none      cpu %s s/s <= 0.01: %s\n' "$(figure none cpu_s_per_s)" "$(verdict "$(figure none cpu_s_per_s)" 0 0.01)"
printf 'terminal  cpu %s s/s <= 0.03: %s\n' "$(figure terminal cpu_s_per_s)" "$(verdict "$(figure terminal cpu_s_per_s)" 0 0.03)"
printf 'window    cpu %s s/s <= 0.10: %s\n' "$(figure window cpu_s_per_s)" "$(verdict "$(figure window cpu_s_per_s)" 0 0.10)"
