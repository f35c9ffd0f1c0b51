#!/bin/sh
# The pictures' cost on each screen, side by side in one run, for this build
# and (when given) another one, say the tree before a change: zor's CPU
# seconds a second and the terminal's or the X server's, the pictures a
# second, the bytes a picture and the writes a second, with the paced PC's
# frames and jitter, at 160x50 and 300x90 cells (half blocks in tmux, xterm
# and kitty; sixel in xterm as a VT340; kitty's graphics in kitty, through
# shared memory and through the terminal) and in
# windows of 960x720, 1920x1080 and 3840x2160 (each on an Xvfb of its own,
# with the window's first frame and peak memory), and cacafire in tmux for
# scale. Each figure is the median of RUNS runs of SECONDS seconds of
# zor_pacing_bench after its warm-up; the runs are interleaved so that a busy
# moment falls on every case.
#
# A terminal's pictures are those its host sent it (the bench counts them:
# pictures_per_s); the bytes are what zor handed the kernel meanwhile
# (/proc/PID/io), the pictures and the little else it writes, with the
# write calls it took (a picture is one, or more where the terminal takes
# it in parts), and a picture's bytes are those a second over the pictures
# a second. Pixels that go through shared memory (kitty's, where the
# terminal reads it; a window's) are not among the bytes. A window's
# pictures are its frames: none are counted. The bytes of each picture,
# protocol by protocol, are zor_terminal_bytes' (make bench runs it before).
#
#   bench/pictures.sh BUILD_DIR [OTHER_BUILD_DIR] [RUNS] [SECONDS]
#   (PICTURES_TERMINALS, PICTURES_WINDOWS: fewer cases, as in the lists below)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
after=$(cd "$1" && pwd)
before=${2:+$(cd "$2" && pwd)}
runs=${3:-3}
seconds=${4:-10}
warmup=2
# The bench runs on a little past the window sampled here, so that the
# samples fall inside its run; its own figures cover all of it.
run_seconds=$((seconds + 3))
work=$(mktemp -d)
pids=
cleanup() {
  tmux -L "zor-pictures-$$" kill-server 2>/dev/null || true
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
io() { awk '/^(wchar|syscw):/ {printf "%s ", $2}' "/proc/$1/io" 2>/dev/null || echo "0 0"; }
tmux_() { tmux -L "zor-pictures-$$" -f /dev/null "$@"; }

# A display of its own, WIDTHxHEIGHT: its number in $display, its pid in $xvfb.
start_xvfb() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  pids="$pids $xvfb"
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=:$(head -n1 "$work/display")
}
stop_xvfb() { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }

# Samples zor ($1) and the process drawing it ($2) over the measured window,
# then waits for the bench's figures in $3; appends the case's line to $4.
measure() {
  sleep "$warmup"
  t0=$(ticks "$2"); io0=$(io "$1")
  sleep "$seconds"
  t1=$(ticks "$2"); io1=$(io "$1")
  for _ in $(seq 200); do [ -s "$3" ] && break; sleep 0.1; done
  [ -s "$3" ] || { echo "no figures for $4" >&2; return 0; }
  echo "$(cat "$3") other_cpu=$(echo "$t0 $t1" | awk -v s="$seconds" -v hz="$hz" '{printf "%.4f", ($2 - $1) / hz / s}') \
$(echo "$io0 $io1 $(sed -n 's/.*pictures_per_s=\([0-9.]*\).*/\1/p' "$3")" | awk -v s="$seconds" \
    '{b = ($3 - $1) / s; printf "bytes_per_s=%.0f writes_per_s=%.1f bytes_per_picture=%.0f", b, ($4 - $2) / s, ($5 > 0 ? b / $5 : 0)}')" >>"$4"
}

# One terminal case: build $1, terminal $2 (tmux, xterm, xterm-sixel, kitty,
# kitty-graphics: in shared memory where kitty reads it, kitty-direct:
# always through the terminal), $3 columns, $4 rows; figures into $5.
run_terminal() {
  bench=$1/bench/zor_pacing_bench
  out=$work/out.$$.$(date +%s%N)
  # tmux and a plain xterm show no images: their half blocks are chosen as a
  # user's run chooses them, after the start-up query, which also finds
  # whether the terminal takes the palette; kitty's half blocks must be asked for.
  graphics=auto
  case $2 in
    kitty) graphics=blocks ;; xterm-sixel) graphics=sixel ;; kitty-graphics) graphics=kitty ;;
    kitty-direct) graphics=kitty-direct ;;
  esac
  # What runs in the terminal: the bench, its pid first (exec keeps it).
  cat >"$work/inner.sh" <<EOF
echo \$\$ > '$work/zor'
cd '$here/data' && exec env COLORTERM=truecolor ZOR_TERMINAL_GRAPHICS=$graphics '$bench' --host=terminal \\
  --seconds=$run_seconds --warmup=$warmup --out='$out'
EOF
  rm -f "$work/zor"
  case $2 in
    tmux)
      tmux_ new-session -d -x "$3" -y "$4" "exec env TERM=tmux-256color sh '$work/inner.sh'"
      other=$(tmux_ display -p '#{pid}')
      ;;
    xterm)
      DISPLAY=$display xterm -geometry "$3x$4" -fa Monospace -fs 9 -bg black -fg white \
        -e sh "$work/inner.sh" >/dev/null 2>&1 &
      other=$!
      ;;
    xterm-sixel)
      DISPLAY=$display xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 256' -xrm 'XTerm*maxGraphicSize: 4000x4000' \
        -geometry "$3x$4" -fa Monospace -fs 9 -bg black -fg white -e sh "$work/inner.sh" >/dev/null 2>&1 &
      other=$!
      ;;
    kitty | kitty-graphics | kitty-direct)
      DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o "initial_window_width=${3}c" \
        -o "initial_window_height=${4}c" -o remember_window_size=no -o font_size=9 sh "$work/inner.sh" \
        >/dev/null 2>&1 &
      other=$!
      ;;
  esac
  for _ in $(seq 100); do [ -s "$work/zor" ] && break; sleep 0.1; done
  zor=$(cat "$work/zor" 2>/dev/null || echo 0)
  measure "$zor" "$other" "$out" "$5"
  case $2 in tmux) tmux_ kill-server 2>/dev/null || true ;; *) kill "$other" 2>/dev/null || true ;; esac
  wait "$other" 2>/dev/null || true
  rm -f "$out"
}

# One window case: build $1, a window of $2 (WIDTHxHEIGHT) on a screen of $3;
# figures into $4.
run_window() {
  bench=$1/bench/zor_pacing_bench
  out=$work/out.$$.$(date +%s%N)
  start_xvfb "$3"
  (cd "$here/data" && DISPLAY=$display WAYLAND_DISPLAY= exec "$bench" --host=window --seconds="$run_seconds" \
    --warmup="$warmup" --out="$out" </dev/null >/dev/null 2>&1) &
  zor=$!
  window=$(DISPLAY=$display timeout 20 xdotool search --sync --classname '^zor' 2>/dev/null | head -n1 || true)
  if [ -n "$window" ]; then
    DISPLAY=$display xdotool windowmove "$window" 0 0 windowsize "$window" "${2%x*}" "${2#*x}" 2>/dev/null || true
  fi
  measure "$zor" "$xvfb" "$out" "$4"
  wait "$zor" 2>/dev/null || true
  stop_xvfb
  rm -f "$out"
}

# cacafire in a tmux pane of 160x50, for scale: its CPU and tmux's.
run_cacafire() {
  rm -f "$work/pid"
  tmux_ new-session -d -x 160 -y 50 "echo \$\$ > '$work/pid'; exec env TERM=tmux-256color cacafire"
  for _ in $(seq 50); do [ -s "$work/pid" ] && break; sleep 0.1; done
  pid=$(cat "$work/pid"); server=$(tmux_ display -p '#{pid}')
  sleep "$warmup"
  a=$(ticks "$pid"); sa=$(ticks "$server")
  sleep "$seconds"
  b=$(ticks "$pid"); sb=$(ticks "$server")
  tmux_ kill-server 2>/dev/null || true
  echo "$a $b $sa $sb" | awk -v s="$seconds" -v hz="$hz" \
    '{printf "cpu_s_per_s=%.4f other_cpu=%.4f\n", ($2 - $1) / hz / s, ($4 - $3) / hz / s}' >>"$1"
}

# The cases, unless the environment names fewer.
terminal_cases=${PICTURES_TERMINALS-tmux xterm xterm-sixel kitty kitty-graphics kitty-direct}
window_cases=${PICTURES_WINDOWS-960x720:1280x1024 1920x1080:1920x1080 3840x2160:3840x2160}
builds="after"
[ -n "$before" ] && builds="before after"
start_xvfb 3840x2160
terminal_display=$display terminal_xvfb=$xvfb
for i in $(seq "$runs"); do
  for b in $builds; do
    dir=$after
    [ "$b" = before ] && dir=$before
    for cells in 160x50 300x90; do
      for t in $terminal_cases; do
        if ! command -v "${t%%-*}" >/dev/null; then continue; fi
        display=$terminal_display
        run_terminal "$dir" "$t" "${cells%x*}" "${cells#*x}" "$work/$b.$t.$cells"
      done
    done
    for w in $window_cases; do run_window "$dir" "${w%%:*}" "${w#*:}" "$work/$b.window.${w%%:*}"; done
  done
  if command -v cacafire >/dev/null; then run_cacafire "$work/cacafire"; fi
done
xvfb=$terminal_xvfb
stop_xvfb

median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# The median over the runs of figure $2 in file $1.
figure() { [ -f "$1" ] && tr ' ' '\n' <"$1" | sed -n "s/^$2=//p" | median || echo -; }
# The bench's frames scaled to the $seconds sampled here.
frames() { figure "$1" frames | awk -v s="$seconds" -v r="$run_seconds" '{print $1 == "-" ? "-" : $1 * s / r}'; }
want=$((70 * seconds))
verdict() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN {if (v == "-" || v == "") print "-"; else print (v >= lo && v <= hi) ? "holds" : "MISSED"}'; }

printf '\nPictures at 70 frames a second, %s runs of %s s, medians (%s)\n' "$runs" "$seconds" "$(nproc) cores"
printf '%-7s %-26s %7s %7s %7s %9s %8s %7s %8s %8s %7s\n' build case zor_cpu other pics/s bytes/pic writes/s frames jit99ms first_ms peakMiB
for b in $builds; do
  for cells in 160x50 300x90; do
    for t in $terminal_cases; do
      f=$work/$b.$t.$cells
      [ -f "$f" ] || continue
      printf '%-7s %-26s %7s %7s %7s %9s %8s %7s %8s %8s %7s\n' "$b" "$t $cells" "$(figure "$f" cpu_s_per_s)" \
        "$(figure "$f" other_cpu)" "$(figure "$f" pictures_per_s)" "$(figure "$f" bytes_per_picture)" \
        "$(figure "$f" writes_per_s)" "$(frames "$f")" "$(figure "$f" jitter_p99_ms)" - -
    done
  done
  for w in $window_cases; do
    f=$work/$b.window.${w%%:*}
    [ -f "$f" ] || continue
    printf '%-7s %-26s %7s %7s %7s %9s %8s %7s %8s %8s %7s\n' "$b" "window ${w%%:*} (X)" "$(figure "$f" cpu_s_per_s)" \
      "$(figure "$f" other_cpu)" - - - \
      "$(frames "$f")" "$(figure "$f" jitter_p99_ms)" "$(figure "$f" first_frame_ms)" "$(figure "$f" peak_mib)"
  done
done
if [ -f "$work/cacafire" ]; then
  printf '%-7s %-26s %7s %7s\n' - "cacafire tmux 160x50" "$(figure "$work/cacafire" cpu_s_per_s)" \
    "$(figure "$work/cacafire" other_cpu)"
fi

printf '\nTargets (this build)\n'
for cells in 160x50 300x90; do
  blocks=$(figure "$work/after.tmux.$cells" cpu_s_per_s)
  for t in xterm-sixel kitty-graphics kitty-direct; do
    f=$work/after.$t.$cells
    [ -f "$f" ] || continue
    cpu=$(figure "$f" cpu_s_per_s)
    printf '%-26s zor cpu %s <= 1.5 x half blocks (%s): %s; pictures/s %s >= 60 (where the terminal keeps up): %s\n' \
      "$t $cells" "$cpu" "$blocks" "$(verdict "$cpu" 0 "$(awk -v b="$blocks" 'BEGIN {print 1.5 * b}')")" \
      "$(figure "$f" pictures_per_s)" "$(verdict "$(figure "$f" pictures_per_s)" 60 1000)"
    printf '%-26s frames %s of %s within 1 %%: %s; jitter p99 %s ms <= 2: %s\n' "$t $cells" "$(frames "$f")" "$want" \
      "$(verdict "$(frames "$f")" "$(echo "$want" | awk '{print $1 * 0.99}')" "$(echo "$want" | awk '{print $1 * 1.01}')")" \
      "$(figure "$f" jitter_p99_ms)" \
      "$(verdict "$(figure "$f" jitter_p99_ms)" 0 2)"
  done
done
f=$work/after.tmux.160x50
printf 'half blocks 160x50 (tmux) bytes a picture %s <= 22528: %s\n' "$(figure "$f" bytes_per_picture)" \
  "$(verdict "$(figure "$f" bytes_per_picture)" 0 22528)"
f=$work/after.window.3840x2160
printf 'window 3840x2160 zor cpu %s <= 0.10: %s; X server %s <= 0.10: %s\n' "$(figure "$f" cpu_s_per_s)" \
  "$(verdict "$(figure "$f" cpu_s_per_s)" 0 0.10)" "$(figure "$f" other_cpu)" "$(verdict "$(figure "$f" other_cpu)" 0 0.10)"
f=$work/after.window.960x720
printf 'window first frame %s ms <= 80: %s; peak memory %s MiB <= 30: %s\n' "$(figure "$f" first_frame_ms)" \
  "$(verdict "$(figure "$f" first_frame_ms)" 0 80)" "$(figure "$f" peak_mib)" "$(verdict "$(figure "$f" peak_mib)" 0 30)"
