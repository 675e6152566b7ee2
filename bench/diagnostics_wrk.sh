#!/usr/bin/env bash
# Diagnostics pages under load: "/diagnostics/status.htm" and
# "/diagnostics/survey.htm" over HTTPS, and the notice that plain HTTP on
# port 2301 gets instead of a page, from the diagnostics extension in our
# server, each next to a civetweb handler that sends the same bytes (over
# HTTPS with the same certificate and key, TLS 1.2 or later and the same
# TLS 1.2 cipher list; the notice over plain HTTP). Then the survey page of
# the default machine profile from the server users run ("sentrid -w now",
# as ./run.sh starts it, with the engine and every component of the build),
# next to civetweb sending those bytes. Not run by CI or ctest.
# Needs wrk, curl, openssl and libcivetweb-dev, and a build with the
# benchmark programs (best without sanitizers):
#
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSENTRID_TESTS=OFF
#   cmake --build build-bench
#   bench/diagnostics_wrk.sh build-bench [seconds] [default|turns]
#
# With "default" only the default machine's survey page is measured. With
# "turns" only the first server's survey page, at 8 and 64 connections: its
# requests take their turns one at a time, and the script prints our CPU
# time per page at 64 connections against that at 8 (civetweb's beside it).
# Goal: at most 1.2, where the extra waiting requests cost nothing.
#
# The first server runs with the survey of a two-processor server (a test
# fixture) as its identification result and its one saved survey. Every
# request is one connection without a cookie (a new session each, so that
# the session table is full and sessions are taken over all the time);
# civetweb runs without keep-alive to match. wrk runs with 1, 8 and 32
# connections (one thread per 8; the default machine's page with 1 and 8).
# Prints pages/s of each and the ratio ours/civetweb, our server's CPU time
# per page (user and system, all its threads) and civetweb's, our replies
# by status other than 200 (503 is the limit of request threads for one
# client address, which 32 connections from one address can reach) and the
# connections that failed.
# Goals: a ratio of at least 0.5 for both survey pages at one connection; no
# reply 404 and no failed connection from our server. The script exits 1
# when a goal is missed (or a server fails).
#
# The servers hold the fixed ports 2301 and 2381: the script runs itself in
# private PID, mount and network namespaces when it can (root), so that a
# server of another run on this machine is not in the way; otherwise the
# ports must be free.
# CPUs: the caller's (taskset -c 2-7 bench/diagnostics_wrk.sh ...); the
# servers run on the first half of them, wrk on the rest (all share one
# when only one is given). All traffic stays on loopback.
set -euo pipefail
if [ -z "${DIAG_WRK_INSIDE:-}" ] && unshare -p -f --mount-proc -n true >/dev/null 2>&1; then
  exec unshare -p -f --mount-proc -n env DIAG_WRK_INSIDE=1 "$0" "$@"
fi
[ -n "${DIAG_WRK_INSIDE:-}" ] && ip link set lo up
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-bench}
seconds=${2:-10}
only=${3:-}
ours="$build/bench/diag_bench_server"
theirs="$build/bench/civet_bench_server"
survey="$here/../ai/survey/tests/fixtures/server-categories.xml"
[ -x "$ours" ] && [ -x "$theirs" ] && [ -x "$build/bin/sentrid" ] ||
  { echo "build sentrid and the targets diag_bench_server and civet_bench_server first" >&2; exit 2; }
for tool in wrk curl openssl taskset; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
ciphers="ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305"

# The caller's CPUs, one per line.
cpus=()
for range in $(taskset -pc $$ | sed 's/.*: //' | tr ',' ' '); do
  first=${range%-*}
  last=${range#*-}
  for ((cpu = first; cpu <= last; cpu++)); do cpus+=("$cpu"); done
done
half=$(( ${#cpus[@]} / 2 ))
if [ "$half" -ge 1 ]; then
  server_cpus=$(IFS=,; echo "${cpus[*]:0:$half}")
  client_cpus=$(IFS=,; echo "${cpus[*]:$half}")
else
  server_cpus=${cpus[0]}
  client_cpus=${cpus[0]}
fi

work=$(mktemp -d /tmp/diag-wrk.XXXXXX)
ours_pid=""
theirs_pid=""
stop_theirs() {
  [ -n "$theirs_pid" ] && kill "$theirs_pid" 2>/dev/null && wait "$theirs_pid" 2>/dev/null || true
  theirs_pid=""
}
simulators=()
stop_ours() {
  [ -n "$ours_pid" ] && kill "$ours_pid" 2>/dev/null && wait "$ours_pid" 2>/dev/null || true
  ours_pid=""
  local pid
  for pid in "${simulators[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  simulators=()
}
cleanup() {
  stop_ours
  stop_theirs
  rm -rf "$work"
}
trap cleanup EXIT

taskset -c "$server_cpus" "$ours" "$work" "$build/bin" "$survey" > "$work/ours.out" 2>&1 &
ours_pid=$!
for _ in $(seq 1 200); do grep -q ready "$work/ours.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/ours.out" || { echo "our server did not start:"; cat "$work/ours.out"; exit 1; }
referer="Referer: https://127.0.0.1:2381/diagnostics/default.htm"
for _ in $(seq 1 100); do curl -sk -o /dev/null "https://127.0.0.1:2381/diagnostics/about.htm" && break; sleep 0.1; done
# Our server's certificate and key, as one file for civetweb.
cat "$work/base/file.pem" "$work/base/cert.pem" > "$work/civet.pem"
# Counts the replies by status, per wrk thread.
cat > "$work/statuses.lua" <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) statuses = {} end
function response(status, headers, body) statuses[status] = (statuses[status] or 0) + 1 end
function done(summary, latency, requests)
  for _, thread in ipairs(threads) do
    for status, count in pairs(thread:get("statuses")) do io.write(string.format("status %d %d\n", status, count)) end
  end
end
LUA
protocol() { echo | openssl s_client -brief -connect "$1" 2>&1 | awk -F': ' '/^Protocol version/ {print $2; exit}'; }

start_theirs() {  # port certificate uri body
  LD_LIBRARY_PATH="$build/bench/civetweb-openssl3${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    taskset -c "$server_cpus" "$theirs" "$1" "$2" "$ciphers" 64 no "$3" "$4" > "$work/theirs.out" 2>&1 &
  theirs_pid=$!
  for _ in $(seq 1 100); do grep -q ready "$work/theirs.out" 2>/dev/null && break; sleep 0.1; done
  grep -q ready "$work/theirs.out" || { echo "civetweb did not start:"; cat "$work/theirs.out"; exit 1; }
}

# wrk's summary of one run: pages/s, the replies 404, the other replies
# than 200 by status ("503:4,404:2", "-" for none), the failed connections
# (connect, read, write and time-out errors), then the pages received.
measure() {  # connections url
  local threads=$(( $1 < 8 ? 1 : $1 / 8 ))
  taskset -c "$client_cpus" wrk -t "$threads" -c "$1" -d "${seconds}s" -s "$work/statuses.lua" \
    -H "Connection: close" -H "$referer" "$2" 2>&1 |
    awk '/requests in/ {requests = $1}
         /Requests\/sec/ {rate = $2}
         /^status / {count[$2] += $3}
         /Socket errors/ {gsub(",", ""); failed = $4 + $6 + $8 + $10}
         END {other = ""
              for (status in count) if (status != 200) other = other (other == "" ? "" : ",") status ":" count[status]
              printf "%s %d %s %d %d\n", (rate == "" ? 0 : rate), count[404], (other == "" ? "-" : other), failed,
                requests}'
}
# The CPU time (user and system, in clock ticks) a server has used: ours,
# or the one whose process id is given.
cpu_ticks() { awk '{print $14 + $15}' "/proc/${1:-$ours_pid}/stat"; }
# Milliseconds of CPU per page: ticks used, pages served.
cpu_per_page() {
  awk -v t="$1" -v n="$2" -v hz="$ticks_per_second" 'BEGIN {printf "%.2f", (n > 0 ? t * 1000 / hz / n : 0)}'
}
ticks_per_second=$(getconf CLK_TCK)

status=0
printf '%-34s %6s %12s %12s %6s %12s %8s %12s %12s\n' page clients ours/s civetweb/s ratio "not 200" failed \
  "ms CPU/page" "civetweb's"
measure_pages() {  # label-prefix "connections..." page...
  local prefix=$1 counts=$2 page
  shift 2
  for page in "$@"; do
    case $page in
      notice) our_url="http://127.0.0.1:2301/diagnostics/status.htm"; their_port=18080; certificate=-;
              label="notice on 2301 (HTTP)";;
      *) our_url="https://127.0.0.1:2381/diagnostics/$page.htm"; their_port=18443; certificate="$work/civet.pem";
         label="$prefix$page.htm (HTTPS)";;
    esac
    curl -sk -H "$referer" "$our_url" > "$work/$page.html"
    [ -s "$work/$page.html" ] && ! grep -q "Identifying system hardware" "$work/$page.html" ||
      { echo "no page from our server for $page:"; head -c 400 "$work/$page.html"; exit 1; }
    start_theirs "$their_port" "$certificate" "/diagnostics/$page.htm" "$work/$page.html"
    their_url="${our_url%%://*}://127.0.0.1:$their_port/diagnostics/$page.htm"
    curl -sk "$their_url" > "$work/theirs.html"
    cmp -s "$work/$page.html" "$work/theirs.html" || { echo "the bodies of $page differ"; exit 1; }
    if [ "$page" = status ]; then
      echo "pages sent the same from both; TLS $(protocol 127.0.0.1:2381) / $(protocol 127.0.0.1:18443)"
    fi
    for connections in $counts; do
      before=$(cpu_ticks)
      read -r our_rate our_missing our_other our_failed our_pages < <(measure "$connections" "$our_url")
      cpu=$(cpu_per_page "$(( $(cpu_ticks) - before ))" "$our_pages")
      before=$(cpu_ticks "$theirs_pid")
      read -r their_rate _ _ _ their_pages < <(measure "$connections" "$their_url")
      their_cpu=$(cpu_per_page "$(( $(cpu_ticks "$theirs_pid") - before ))" "$their_pages")
      # A load run that measured nothing is a failed measurement, never a met goal.
      if ! awk -v a="$our_rate" -v b="$their_rate" 'BEGIN {exit !(a > 0 && b > 0)}'; then
        echo "no rate measured for $page with $connections connection(s): ours $our_rate, civetweb $their_rate"
        exit 1
      fi
      ratio=$(awk -v a="$our_rate" -v b="$their_rate" 'BEGIN {printf "%.2f", a / b}')
      our_cpu["$page $connections"]=$cpu
      their_cpu_of["$page $connections"]=$their_cpu
      printf '%-34s %6s %12s %12s %6s %12s %8s %12s %12s\n' "$label ($(wc -c < "$work/$page.html") B)" \
        "$connections" "$our_rate" "$their_rate" "$ratio" "$our_other" "$our_failed" "$cpu" "$their_cpu"
      if [ "$our_missing" != 0 ] || [ "$our_failed" != 0 ]; then
        echo "goal not met: $page with $connections connection(s): $our_missing replies 404, $our_failed failed connections; goal none"
        status=1
      fi
      if [ "$page" = survey ] && [ "$connections" = 1 ] && awk -v r="$ratio" 'BEGIN {exit !(r < 0.5)}'; then
        echo "goal not met: $prefix$page.htm ratio $ratio at one connection, goal at least 0.5"
        status=1
      fi
    done
    stop_theirs
    kill -0 "$ours_pid" 2>/dev/null || { echo "our server ended"; exit 1; }
  done
}
declare -A our_cpu their_cpu_of
if [ "$only" = turns ]; then
  measure_pages "fixture " "8 64" survey
  read -r ours_ratio theirs_ratio < <(awk -v a="${our_cpu[survey 64]}" -v b="${our_cpu[survey 8]}" \
    -v c="${their_cpu_of[survey 64]}" -v d="${their_cpu_of[survey 8]}" \
    'BEGIN {printf "%.2f %.2f\n", (b > 0 ? a / b : 0), (d > 0 ? c / d : 0)}')
  echo "survey.htm CPU per page at 64 connections against 8: ours ${our_cpu[survey 64]}/${our_cpu[survey 8]} ms" \
    "= $ours_ratio, civetweb's ${their_cpu_of[survey 64]}/${their_cpu_of[survey 8]} ms = $theirs_ratio"
  if ! awk -v r="$ours_ratio" 'BEGIN {exit !(r > 0 && r <= 1.2)}'; then
    echo "goal not met: our CPU per page at 64 connections is $ours_ratio times that at 8, goal at most 1.2"
    status=1
  fi
  exit $status
fi
[ "$only" = default ] || measure_pages "fixture " "1 8 32" status survey notice
stop_ours

# The server users run, on the default machine profile, as ./run.sh starts
# it: the build's output directory as its program directory (links to each
# file; what the program writes stays in the work directory), the memory
# driver's and the serial lines' stand-ins preloaded, the stand-in tools
# first in PATH, local administrator access, and the storage controller
# simulator on each serial line of the profile.
bin=$(cd "$build/bin" && pwd)
program="$work/program-default"
mkdir -p "$program"
# Libraries linked, the rest copied (the program rewrites some of its files);
# test programs left out.
(cd "$bin" && find . -type d) | while read -r dir; do mkdir -p "$program/$dir"; done
(cd "$bin" && find . -type f ! -name '*_tests' ! -name '*_test') | while read -r file; do
  case "$file" in
    *.so) ln -s "$bin/$file" "$program/$file" ;;
    *) cp -p "$bin/$file" "$program/$file" ;;
  esac
done
machine="$bin/machines/default"
root="$work/root"
web="$root/var/spool/tresko/wbem"
mkdir -p "$web/homepage" "$root/mnt/floppy" "$root/dev"
printf '[WEXDConfiguration]\r\nLocalAccessEnabled=true\r\nLocalAccessType=Administrator\r\n' > "$web/homepage/tzkwexdx.ini"
head -c 32768 < <(yes "sentrid simulated storage controller diagnostic firmware") > "$program/DIAG.BIN"
controller=()
[ -f "$machine/storage/controller.txt" ] && controller=(--controller "$machine/storage/controller.txt")
for name in wwidlist.xml wwid.txt; do
  [ -f "$machine/storage/$name" ] && cp -f "$machine/storage/$name" "$program/$name"
done
if [ -r "$machine/root/proc/tty/driver/serial" ]; then
  while IFS=: read -r line _; do
    case "$line" in '' | *[!0-9]*) continue ;; esac
    SENTRID_STATE_DIR="$work/state" "$program/kpdsim" --link "$root/dev/ttyS$line" --image "$program/DIAG.BIN" \
      "${controller[@]}" > /dev/null 2>> "$work/kpdsim.log" &
    simulators+=($!)
    for _ in $(seq 100); do [ -L "$root/dev/ttyS$line" ] && break; sleep 0.1; done
  done < "$machine/root/proc/tty/driver/serial"
fi
SENTRID_MACHINE="$machine" SENTRID_STATE_DIR="$work/state" SENTRID_ROOT="$root" SENTRID_WEB_BASE="$web" \
  SENTRID_DEBUG_CONSOLE= LD_PRELOAD="$program/libovqhxkd_preload.so:$program/libkpdlines_preload.so" \
  PATH="$program/tools:$PATH" taskset -c "$server_cpus" "$program/sentrid" -w now > "$work/sentrid.out" 2>&1 &
ours_pid=$!
# Ready once the identification has ended: the survey page is the page, not
# the Loading page.
for _ in $(seq 1 1200); do
  if curl -sk -H "$referer" -o "$work/probe.html" "https://127.0.0.1:2381/diagnostics/survey.htm" 2>/dev/null &&
     grep -q surveyForm "$work/probe.html"; then
    break
  fi
  kill -0 "$ours_pid" 2>/dev/null || { echo "sentrid ended:"; tail -20 "$work/sentrid.out"; exit 1; }
  sleep 0.5
done
grep -q surveyForm "$work/probe.html" || { echo "sentrid gave no survey page:"; tail -20 "$work/sentrid.out"; exit 1; }
cat "$web/file.pem" "$web/cert.pem" > "$work/civet.pem"
measure_pages "default machine " "1 8" survey
exit $status
