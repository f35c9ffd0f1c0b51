#!/bin/sh
# The Windows build under Wine beside the Linux build, on this machine: frames
# a second at max speed without a screen, the time from start to the end of
# a one-frame run, CPU seconds a second at 70 frames a second in the
# window on a virtual X display (zor.exe's own process, and Wine's server
# beside it), and in the console: zor.exe in Wine's console in a tmux pane
# of 100x40 (zor.exe, Wine's conhost.exe and server, tmux) beside the Linux
# terminal host in the same pane (zor, tmux). Medians of RUNS runs. Wine's
# prefix is made once, in a temporary folder.
#
#   bench/windows.sh LINUX_ZOR WINDOWS_ZOR_EXE [RUNS] [FRAMES] [SECONDS]
set -eu
linux=$(realpath "$1")
exe=$(realpath "$2")
runs=${3:-5}
frames=${4:-1000000}
seconds=${5:-10}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
xvfb=
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
cleanup() {
  [ -n "${TMUX_TMPDIR:-}" ] && tmux -L zor-bench kill-server 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
mkdir -p "$WINEPREFIX" "$work/run"
wineserver -p >/dev/null 2>&1
wineboot -i >/dev/null 2>&1
cp "$here/data/zor.pal" "$work/run/"
cd "$work/run"

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
now() { date +%s.%N; }
# Seconds for one headless run at max speed with $2 keys then Esc.
timed() {
  head -c "$2" /dev/zero | tr '\0' a >"$work/keys"
  printf '\033' >>"$work/keys"
  start=$(now)
  ZOR_VIDEO=none ZOR_FPS=max $1 <"$work/keys" >/dev/null
  end=$(now)
  echo "$end - $start" | bc -l
}
figures() {
  name=$1
  shift
  : >"$work/one" && : >"$work/many"
  for _ in $(seq "$runs"); do
    timed "$*" 0 >>"$work/one"
    timed "$*" "$frames" >>"$work/many"
  done
  one=$(median <"$work/one")
  many=$(median <"$work/many")
  fps=$(echo "$frames / ($many - $one)" | bc -l)
  printf '%-8s start to the end of a one-frame run %6.3f s   frames/s at max %8.0f\n' "$name" "$one" "$fps"
  echo "$fps" >"$work/fps.$name"
}
figures linux "$linux"
figures wine wine "$exe"
printf 'frames/s at max, Wine / Linux: %.2f\n' "$(echo "$(cat "$work/fps.wine") / $(cat "$work/fps.linux")" | bc -l)"

# CPU at 70 frames a second in the window: ticks of zor.exe's process and of
# the server over SECONDS, after two seconds to settle.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
# The newest process matching $1 that runs in this prefix.
ours() {
  for p in $(pgrep -f "$1" | sort -rn); do
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && { echo "$p"; return; }
  done
}
server=$(ours 'wineserver')
: >"$work/cpu" && : >"$work/cpu_server"
for _ in $(seq "$runs"); do
  ZOR_VIDEO= ZOR_FPS= wine "$exe" </dev/null >/dev/null 2>&1 &
  run=$!
  sleep 2
  pid=$(ours 'zor\.exe')
  [ -n "$pid" ] || { echo "zor.exe did not start"; exit 1; }
  a=$(ticks "$pid")
  sa=$(ticks "$server")
  sleep "$seconds"
  b=$(ticks "$pid")
  sb=$(ticks "$server")
  kill "$pid" 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  echo "($b - $a) / $hz / $seconds" | bc -l >>"$work/cpu"
  echo "($sb - $sa) / $hz / $seconds" | bc -l >>"$work/cpu_server"
done
printf 'window at 70 frames/s under Wine: CPU %.3f s/s in zor.exe, %.3f s/s in the server\n' \
  "$(median <"$work/cpu")" "$(median <"$work/cpu_server")"

# CPU at 70 frames a second in a console: the pane's program (zor, or Wine
# with zor.exe) over SECONDS after two seconds to settle, with the console
# and the terminal that show it.
export TMUX_TMPDIR="$work" TMUX=
printf 'set -g status off\nset -g default-terminal tmux-256color\n' >"$work/tmux.conf"
tmux_server() { pgrep -f "tmux -L zor-bench" | sort -n | head -1; }
console() {
  name=$1
  shift
  : >"$work/c_zor" && : >"$work/c_host" && : >"$work/c_server" && : >"$work/c_tmux"
  for _ in $(seq "$runs"); do
    tmux -L zor-bench -f "$work/tmux.conf" new-session -d -x 100 -y 40 \
      "cd '$work/run' && COLORTERM=truecolor ZOR_VIDEO=terminal ZOR_FPS= exec $*"
    sleep 2
    pid=$(tmux -L zor-bench display-message -p '#{pane_pid}')
    mux=$(tmux_server)
    host=
    [ "$name" = wine ] && host=$(ours 'conhost\.exe')
    a=$(ticks "$pid") && ma=$(ticks "$mux") && sa=$(ticks "$server")
    [ -n "$host" ] && ha=$(ticks "$host")
    sleep "$seconds"
    b=$(ticks "$pid") && mb=$(ticks "$mux") && sb=$(ticks "$server")
    [ -n "$host" ] && hb=$(ticks "$host")
    tmux -L zor-bench kill-server 2>/dev/null || true
    sleep 1
    echo "($b - $a) / $hz / $seconds" | bc -l >>"$work/c_zor"
    echo "($mb - $ma) / $hz / $seconds" | bc -l >>"$work/c_tmux"
    if [ -n "$host" ]; then
      echo "($hb - $ha) / $hz / $seconds" | bc -l >>"$work/c_host"
      echo "($sb - $sa) / $hz / $seconds" | bc -l >>"$work/c_server"
    fi
  done
  if [ "$name" = wine ]; then
    printf 'console at 70 frames/s, Wine: CPU %.3f s/s in zor.exe, %.3f in conhost.exe, %.3f in the server, %.3f in tmux\n' \
      "$(median <"$work/c_zor")" "$(median <"$work/c_host")" "$(median <"$work/c_server")" "$(median <"$work/c_tmux")"
  else
    printf 'terminal at 70 frames/s, Linux: CPU %.3f s/s in zor, %.3f in tmux\n' \
      "$(median <"$work/c_zor")" "$(median <"$work/c_tmux")"
  fi
}
console linux "'$linux'"
console wine wine "'$exe'"
