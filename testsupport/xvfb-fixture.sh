#!/bin/sh
# The X server that the window tests share: "start DIR" starts Xvfb on a free
# display (1024 x 768 x 24, GLX on Mesa's software renderer, no TCP, no
# reset when its last client leaves) and
# writes its display number to DIR/display and its process id to DIR/pid;
# "stop DIR" ends that process by its id.
set -eu
action=$1
dir=$2
case "$action" in
start)
  mkdir -p "$dir"
  rm -f "$dir/display" "$dir/pid"
  # The display number arrives on descriptor 3 once the server listens.
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset +extension GLX \
    3>"$dir/display.tmp" >/dev/null 2>"$dir/xvfb.log" </dev/null &
  echo $! >"$dir/pid"
  # A loaded machine may take long to start it: the wait ends when the
  # number comes or the server ends, and gives up only after a minute.
  deadline=$(($(date +%s) + 60))
  while [ ! -s "$dir/display.tmp" ]; do
    if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
      echo "Xvfb did not start:" >&2
      cat "$dir/xvfb.log" >&2
      exit 1
    fi
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "Xvfb gave no display number within 60 s" >&2
      kill "$(cat "$dir/pid")" 2>/dev/null || true
      exit 1
    fi
    sleep 0.1
  done
  tr -d '\n' <"$dir/display.tmp" >"$dir/display"
  rm -f "$dir/display.tmp"
  ;;
stop)
  if [ -f "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/pid" "$dir/display"
  fi
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
