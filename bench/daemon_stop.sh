#!/usr/bin/env bash
# How long "sentrid -k" takes to stop the web daemon: with the daemon idle,
# and beside another command-line job inside it (an unattended quick test
# whose engine job never ends, so that the job's request and its own server
# instance are up the whole time). Each round starts a daemon ("-w"), starts
# the job when asked and waits until its job is submitted, then times "-k"
# from its start to its exit and checks that the daemon is gone.
# Not run by CI or ctest. Needs a build with the tests (the scripted engine
# of the diagnostics tests stands in for the engine):
#
#   /work/build.sh optimised sentrid_daemon_tests
#   bench/daemon_stop.sh build-rel [rounds]
#
# Prints each round's time in milliseconds, then the median and the longest
# of each case. Goal: every stop within 3000 ms; the script exits 1 when a
# stop takes longer or leaves the daemon running.
#
# The daemon holds the fixed ports 2301 and 2381: the script runs itself in
# private PID, mount and network namespaces when it can (root); otherwise
# the ports must be free. All traffic stays on loopback.
set -euo pipefail
if [ -z "${DAEMON_STOP_INSIDE:-}" ] && unshare -p -f --mount-proc -n true >/dev/null 2>&1; then
  exec unshare -p -f --mount-proc -n env DAEMON_STOP_INSIDE=1 "$0" "$@"
fi
[ -n "${DAEMON_STOP_INSIDE:-}" ] && ip link set lo up
build=$(cd "${1:-build-rel}" && pwd)
rounds=${2:-5}
bin="$build/bin"
engine="$build/testlib/scripted/libjvri.so"
[ -x "$bin/sentrid" ] && [ -f "$engine" ] ||
  { echo "build sentrid and the tests' scripted engine first (target sentrid_daemon_tests)" >&2; exit 2; }

work=$(mktemp -d)
daemon=
job=
trap '[ -n "$daemon" ] && kill -KILL "$daemon" 2>/dev/null; [ -n "$job" ] && kill -KILL "$job" 2>/dev/null; rm -rf "$work"' EXIT
program="$work/program"
mkdir -p "$program/html" "$work/root" "$work/state"
cp -r "$bin/html/diagnostics" "$program/html/diagnostics"
ln -s "$bin/sentrid" "$program/sentrid"
ln -s "$bin/libtextxml.so" "$program/libtextxml.so"
ln -s "$engine" "$program/libjvri.so"
cp "$bin/supportedsystems.dat" "$program/"
echo "<script percentComplete='100' jobReplies='jobs.txt'/>" > "$program/scriptedengine.xml"
printf '%s\n' "<diagOutput type='jobStatus' currentState='idle'/>" \
  "<diagOutput type='jobStatus' currentState='running' percentComplete='10'/>" > "$program/jobs.txt"

sentrid() {
  (cd "$program" && env -u SENTRID_WEB_BASE -u QUILLON -u SENTRID_CD SENTRID_ROOT="$work/root" \
    SENTRID_STATE_DIR="$work/state" SENTRID_MACHINE="$bin/machines/default" SENTRID_DEBUG_CONSOLE= \
    ASAN_OPTIONS=detect_leaks=0 ./sentrid "$@" anysystem)
}
pid_file="$work/root/var/spool/tresko/wbem/sentrid.pid"
daemon_running() { kill -0 "$daemon" 2>/dev/null; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

failed=0
for case in idle "beside -rq"; do
  times=()
  for ((round = 1; round <= rounds; round++)); do
    sentrid -w >/dev/null
    daemon=$(cat "$pid_file")
    rm -f "$program/jobs.txt.count" "$program/scriptedengine.log"
    job=
    if [ "$case" != idle ]; then
      sentrid -rq -o "$work/r.xml" >"$work/job.out" 2>&1 &
      job=$!
      for ((wait = 0; wait < 1200; wait++)); do
        grep -q "Execute <diagRun" "$program/scriptedengine.log" 2>/dev/null && break
        sleep 0.1
      done
      grep -q "Execute <diagRun" "$program/scriptedengine.log" || { echo "the job never started" >&2; exit 1; }
    fi
    start=$(now_ms)
    sentrid -k >/dev/null
    took=$(( $(now_ms) - start ))
    times+=("$took")
    for ((wait = 0; wait < 600 && $(daemon_running && echo 1 || echo 0); wait++)); do sleep 0.1; done
    if daemon_running; then
      echo "$case, round $round: the daemon still runs" >&2
      failed=1
      kill -KILL "$daemon" || true
    fi
    [ -n "$job" ] && { wait "$job" || true; }
    job=
    echo "$case, round $round: ${took} ms"
    [ "$took" -lt 3000 ] || failed=1
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  echo "$case: median ${sorted[$(( ${#sorted[@]} / 2 ))]} ms, longest ${sorted[-1]} ms"
done
exit "$failed"
