#!/usr/bin/env bash
# A templated diagnostics page under load: "/diagnostics/about.htm" (seven
# page tags) from the diagnostics extension in our server, next to a
# civetweb handler that sends the same bytes, both over HTTPS with the same
# certificate and key, TLS 1.2 or later and the same TLS 1.2 cipher list.
# Not run by CI or ctest. Needs wrk, curl, openssl and libcivetweb-dev, and
# a build with the benchmark programs (best without sanitizers):
#
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSENTRID_TESTS=OFF
#   cmake --build build-bench --target diag_bench_server civet_bench_server
#   bench/diagnostics_wrk.sh build-bench [seconds]
#
# Our server answers on 2381 and ends the connection after each reply, so
# every request makes a TLS handshake; the civetweb server (port 18443)
# runs without keep-alive to match. wrk runs with 1 thread and 1
# connection, then 4 threads and 32 connections. Prints pages/s of each and
# the ratio ours/civetweb; the goal is at least 0.5 at one connection, and
# the script exits 1 when it is not met (or a server fails). The bodies are
# compared first. Our server's program directory holds the translator's
# library, as an installed one does. All traffic stays on loopback.
set -euo pipefail
build=${1:-build-bench}
seconds=${2:-15}
ours="$build/bench/diag_bench_server"
theirs="$build/bench/civet_bench_server"
[ -x "$ours" ] && [ -x "$theirs" ] || { echo "build the targets diag_bench_server and civet_bench_server first" >&2; exit 2; }
for tool in wrk curl openssl; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
ciphers="ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305"

work=$(mktemp -d /tmp/diag-wrk.XXXXXX)
ours_pid=""
theirs_pid=""
stop_theirs() {
  [ -n "$theirs_pid" ] && kill "$theirs_pid" 2>/dev/null && wait "$theirs_pid" 2>/dev/null || true
  theirs_pid=""
}
cleanup() {
  [ -n "$ours_pid" ] && kill "$ours_pid" 2>/dev/null && wait "$ours_pid" 2>/dev/null || true
  stop_theirs
  rm -rf "$work"
}
trap cleanup EXIT

"$ours" "$work" "$build/bin" > "$work/ours.out" 2>&1 &
ours_pid=$!
for _ in $(seq 1 200); do grep -q ready "$work/ours.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/ours.out" || { echo "our server did not start:"; cat "$work/ours.out"; exit 1; }
our_url="https://127.0.0.1:2381/diagnostics/about.htm"
for _ in $(seq 1 100); do curl -sk -o /dev/null "$our_url" && break; sleep 0.1; done
curl -sk "$our_url" > "$work/page.html"
grep -q "Orvane Perceva Diagnostics" "$work/page.html" || { echo "no page from our server:"; cat "$work/page.html"; exit 1; }
# Our server's certificate and key, as one file for civetweb.
cat "$work/base/file.pem" "$work/base/cert.pem" > "$work/civet.pem"

start_theirs() {  # keep-alive
  LD_LIBRARY_PATH="$build/bench/civetweb-openssl3${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    "$theirs" 18443 "$work/civet.pem" "$ciphers" 64 "$1" /diagnostics/about.htm "$work/page.html" > "$work/theirs.out" 2>&1 &
  theirs_pid=$!
  for _ in $(seq 1 100); do grep -q ready "$work/theirs.out" 2>/dev/null && break; sleep 0.1; done
  grep -q ready "$work/theirs.out" || { echo "civetweb did not start:"; cat "$work/theirs.out"; exit 1; }
}
their_url="https://127.0.0.1:18443/diagnostics/about.htm"

start_theirs no
curl -sk "$their_url" > "$work/theirs.html"
cmp -s "$work/page.html" "$work/theirs.html" || { echo "the bodies differ"; exit 1; }
# The page changes with the clock (DateAndTime) only in its date: wrk counts
# every 200 reply.
protocol() { echo | openssl s_client -brief -connect "$1" 2>&1 | awk -F': ' '/^Protocol version/ {print $2; exit}'; }
echo "page: $(wc -c < "$work/page.html") bytes, same body from both; TLS $(protocol 127.0.0.1:2381) / $(protocol 127.0.0.1:18443)"

rate() {  # threads connections url [options...]
  local threads=$1 connections=$2 url=$3
  shift 3
  wrk -t "$threads" -c "$connections" -d "${seconds}s" "$@" "$url" 2>&1 | awk '/Requests\/sec/ {print $2}'
}

report() {  # label ours theirs; sets ratio
  ratio=$(awk -v a="$2" -v b="$3" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
  printf '%-36s ours %10s pages/s  civetweb %10s pages/s  ratio %s\n' "$1" "$2" "$3" "$ratio"
}

status=0
for load in "1 1" "4 32"; do
  set -- $load
  ours_rate=$(rate "$1" "$2" "$our_url" -H "Connection: close")
  theirs_rate=$(rate "$1" "$2" "$their_url" -H "Connection: close")
  report "$2 connection(s), one request each" "${ours_rate:-0}" "${theirs_rate:-0}"
  if [ "$2" = 1 ] && awk -v r="$ratio" 'BEGIN {exit !(r < 0.5)}'; then
    echo "goal not met: ratio $ratio at one connection, goal at least 0.5"
    status=1
  fi
done
kill -0 "$ours_pid" 2>/dev/null || { echo "our server ended"; exit 1; }
exit $status
