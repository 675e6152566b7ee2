#!/usr/bin/env bash
# Page templates under load: a page of about 20 KB with 50 tags (20 request
# parameters, 20 rows of a test table from the test extension's tag table,
# 10 includes) from our server, and the same text from nginx with server
# side includes ("echo" of the query's arguments, "include" of files). Not
# run by CI or ctest. Needs wrk, nginx-light, curl and strace, and a build
# with the benchmark server (best without sanitizers):
#
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSENTRID_TESTS=OFF
#   cmake --build build-rel --target wexo_bench_server
#   bench/webserver_templates.sh build-rel [seconds]
#
# Both answer plain HTTP on loopback with keep-alive asked for; our server
# runs as the master on 2301 and the requests carry the installation's
# forwarding key with a forwarding header, as requests that another server
# process of this machine forwards do (the master answers other plain
# requests with its HTTPS page). The bodies are compared first.
# wrk runs with 1 thread and 1 connection, then 8 threads and 8 connections,
# nginx with as many workers. Prints pages/s of each, the ratio ours/nginx,
# and the system calls per page of each (strace over a short run).
set -euo pipefail
build=${1:-build-rel}
seconds=${2:-20}
server="$build/bench/wexo_bench_server"
[ -x "$server" ] || { echo "no $server: build the target wexo_bench_server first" >&2; exit 2; }
for tool in wrk nginx curl strace; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

work=$(mktemp -d /tmp/wexo-templates.XXXXXX)
server_pid=""
nginx_pid=""
stop_nginx() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/base" "$work/files" "$work/site/rows" "$work/nginx/logs"

# The page: the same text around the markup of each server.
filler="<p>The quick brown fox jumps over the lazy dog; diagnostics pages carry long runs of text, tables and scripts between their tags.</p>"
query=""
ours="<html><head><title>Test results</title></head><body>"
theirs="$ours"
inc="<div class=\"include\">$filler</div>"
printf '%s\n' "$inc" > "$work/files/inc.htm"
printf '%s\n' "$inc" > "$work/site/inc.html"
for n in $(seq 1 20); do
  query+="${query:+&}p$n=value$n"
  row="<tr><td class=\"name\">Test $n</td><td>passed</td><td>$n of 20</td></tr>"
  printf '%s\n' "$row" > "$work/site/rows/$n.html"
  ours+="<h2>Parameter <!^p$n></h2>$filler$filler$filler$filler$filler<table><!.Row=$n></table>"
  theirs+="<h2>Parameter <!--# echo var=\"arg_p$n\" --></h2>$filler$filler$filler$filler$filler<table><!--# include file=\"rows/$n.html\" --></table>"
  if [ $((n % 2)) = 0 ]; then
    ours+="<!#inc.htm>"
    theirs+="<!--# include file=\"inc.html\" -->"
  fi
done
ours+="</body></html>"
theirs+="</body></html>"
printf '%s\n' "$ours" > "$work/files/bench.frm"
printf '%s\n' "$theirs" > "$work/site/bench.html"
chmod -R a+rX "$work"

"$server" "$work/base" "$work/files" > "$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
grep -q "ready port 2301" "$work/server.out" || { echo "server did not start as master:"; cat "$work/server.out"; exit 1; }
key=$(cat "$work/base/forward.key")
our_headers=(-H "Tresko-Forwarding-Key: $key" -H "File-Redirect: Allowed")
our_url="http://127.0.0.1:2301/test/bench.htm?$query"
nginx_url="http://127.0.0.1:18080/bench.html?$query"

start_nginx() {  # workers
  cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes $1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type text/html;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:18080;
    root $work/site;
    ssi on;
  }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
  nginx_pid=$!
  for _ in $(seq 1 50); do curl -s -o /dev/null "$nginx_url" && break; sleep 0.1; done
}

start_nginx 1
curl -s "${our_headers[@]}" "$our_url" > "$work/ours.out"
curl -s "$nginx_url" > "$work/nginx.out"
if ! cmp -s "$work/ours.out" "$work/nginx.out"; then
  echo "the bodies differ:"; diff <(fold -w 120 "$work/ours.out") <(fold -w 120 "$work/nginx.out") | head -20
  exit 1
fi
echo "page: $(wc -c < "$work/ours.out") bytes, 50 tags, same body from both"

rate() {  # threads url [header options...]
  local threads=$1 url=$2
  shift 2
  wrk -t "$threads" -c "$threads" -d "${seconds}s" "$@" "$url" 2>&1 | awk '/Requests\/sec/ {print $2}'
}

# System calls per page: strace counts every thread's calls during a run of
# known length.
syscalls() {  # pid url [header options...]
  local pid=$1 url=$2
  shift 2
  local log="$work/strace.$RANDOM"
  strace -f -c -o "$log" -p "$pid" 2>/dev/null &
  local tracer=$!
  sleep 1
  local pages=200
  for _ in $(seq 1 $pages); do curl -s -o /dev/null "$@" "$url"; done
  sleep 0.5
  kill -INT "$tracer"; wait "$tracer" 2>/dev/null || true
  [ -n "${KEEP_STRACE:-}" ] && cp "$log" "$KEEP_STRACE.$pid"
  awk -v pages=$pages '/total/ {printf "%.0f", $4 / pages}' "$log"
}

for threads in 1 8; do
  stop_nginx
  start_nginx "$threads"
  ours_rate=$(rate "$threads" "$our_url" "${our_headers[@]}")
  nginx_rate=$(rate "$threads" "$nginx_url")
  ratio=$(awk -v a="$ours_rate" -v b="$nginx_rate" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
  printf '%d thread(s)/%d connection(s): ours %10s pages/s  nginx %10s pages/s  ratio %s\n' \
    "$threads" "$threads" "$ours_rate" "$nginx_rate" "$ratio"
done
stop_nginx
start_nginx 1
nginx_worker=$(pgrep -P "$nginx_pid" | head -1)
echo "system calls per page: ours $(syscalls "$server_pid" "$our_url" "${our_headers[@]}"), nginx $(syscalls "$nginx_worker" "$nginx_url")"
kill -0 "$server_pid" 2>/dev/null || { echo "server ended"; exit 1; }
