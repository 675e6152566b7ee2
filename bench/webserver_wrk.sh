#!/usr/bin/env bash
# Load test of the web server with wrk, next to nginx serving the same file.
# Not run by CI or ctest. Needs the Debian packages wrk, nginx-light and
# openssl, and a build with the benchmark programs (best without sanitizers):
#
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSENTRID_TESTS=OFF
#   cmake --build build-bench --target wexo_bench_server wexo_silent_clients
#   bench/webserver_wrk.sh build-bench [seconds]
#
# Our server runs as the master on 2301 (plain) and 2381 (TLS); requests on
# 2301 carry the installation's forwarding key, as requests forwarded by
# another server process of this machine do, since the master answers other
# plain requests with its HTTPS page (the script checks that the file comes
# back). nginx listens on 127.0.0.1:18080 and 18443. Each case runs with
# "Connection: close" and with keep-alive (our server ends the connection
# after each request, so wrk connects again); then the file runs again on
# both ports while 1000 silent connections are held open to them (opened
# again as soon as the server closes them), in turn with runs without them.
# The last lines give requests/s with the silent connections against
# without them (the goal is at least 0.8), and ours against nginx. All
# traffic stays on loopback and every run is bounded in time.
set -euo pipefail
build=${1:-build-bench}
seconds=${2:-30}
server="$build/bench/wexo_bench_server"
silent="$build/bench/wexo_silent_clients"
[ -x "$server" ] && [ -x "$silent" ] || { echo "build the targets wexo_bench_server and wexo_silent_clients first" >&2; exit 2; }
command -v wrk >/dev/null && command -v nginx >/dev/null || { echo "needs wrk and nginx" >&2; exit 2; }

work=$(mktemp -d /tmp/wexo-wrk.XXXXXX)
server_pid=""
nginx_pid=""
silent_pid=""
cleanup() {
  [ -n "$silent_pid" ] && kill "$silent_pid" 2>/dev/null && wait "$silent_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/base" "$work/files" "$work/nginx/logs"
head -c 4096 /dev/urandom | base64 > "$work/files/static.txt"
# nginx workers run as another user.
chmod 755 "$work" "$work/files"; chmod 644 "$work/files/static.txt"

"$server" "$work/base" "$work/files" > "$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
grep -q "ready port 2301" "$work/server.out" || { echo "server did not start as master:"; cat "$work/server.out"; exit 1; }
for _ in $(seq 1 100); do curl -sk -o /dev/null https://127.0.0.1:2381/ && break; sleep 0.1; done
key=$(cat "$work/base/forward.key")

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
  -keyout "$work/nginx/key.pem" -out "$work/nginx/cert.pem" 2>/dev/null
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type text/plain;
  server {
    listen 127.0.0.1:18080;
    listen 127.0.0.1:18443 ssl;
    ssl_certificate $work/nginx/cert.pem;
    ssl_certificate_key $work/nginx/key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $work/files;
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
for _ in $(seq 1 50); do curl -s -o /dev/null http://127.0.0.1:18080/static.txt && break; sleep 0.1; done

rss() { awk '/VmRSS/ {print $2}' "/proc/$server_pid/status"; }

forwarded="Tresko-Forwarding-Key: $key"
curl -s -H "$forwarded" http://127.0.0.1:2301/test/static.txt | cmp -s - "$work/files/static.txt" \
  || { echo "2301 does not serve the file"; exit 1; }
curl -sk https://127.0.0.1:2381/test/static.txt | cmp -s - "$work/files/static.txt" \
  || { echo "2381 does not serve the file"; exit 1; }

declare -A rate
run() {  # key label url connection-mode [header]
  local key=$1 label=$2 url=$3 mode=$4 extra=${5:-}
  local args=(-t 2 -c 16 -d "${seconds}s")
  [ "$mode" = close ] && args+=(-H "Connection: close")
  [ -n "$extra" ] && args+=(-H "$extra")
  local out
  out=$(wrk "${args[@]}" "$url" 2>&1)
  local value errors
  value=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  errors=$(awk '/Socket errors|Non-2xx/ {print}' <<<"$out" | tr '\n' ' ')
  rate[$key]=${value:-0}
  printf '%-44s %10s req/s  %s\n' "$label ($mode)" "$value" "${errors:-no errors}"
}
ratio() { awk -v a="${rate[$1]}" -v b="${rate[$2]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "server RSS before: $(rss) kB"
for mode in close keep-alive; do
  run "plain-$mode"  "ours 2301 static file"     "http://127.0.0.1:2301/test/static.txt" "$mode" "$forwarded"
  run "tls-$mode"    "ours 2381 static file"     "https://127.0.0.1:2381/test/static.txt" "$mode"
  run "plainx-$mode" "ours 2301 test extension"  "http://127.0.0.1:2301/test/a?b=c" "$mode" "$forwarded"
  run "tlsx-$mode"   "ours 2381 test extension"  "https://127.0.0.1:2381/test/a?b=c" "$mode"
  run "nginx-$mode"  "nginx 18080 static file"   "http://127.0.0.1:18080/static.txt" "$mode"
  run "nginxs-$mode" "nginx 18443 static file"   "https://127.0.0.1:18443/static.txt" "$mode"
done

# With and without the silent connections in turn, so that a change of the
# machine's load falls on both alike.
silent_on() {
  "$silent" 1000 2301 2381 > "$work/silent.out" 2>&1 &
  silent_pid=$!
  for _ in $(seq 1 100); do grep -q holding "$work/silent.out" 2>/dev/null && break; sleep 0.1; done
  sleep 1
}
silent_off() { kill "$silent_pid"; wait "$silent_pid" 2>/dev/null || true; silent_pid=""; }
add() { rate[$1]=$(awk -v a="${rate[$1]:-0}" -v b="${rate[$2]}" 'BEGIN { print a + b }'); }
for round in 1 2; do
  run plain-without "ours 2301 static file, round $round" "http://127.0.0.1:2301/test/static.txt" close "$forwarded"
  add plain-quiet plain-without
  silent_on
  run plain-with "ours 2301 static file, 1000 silent, round $round" "http://127.0.0.1:2301/test/static.txt" close "$forwarded"
  add plain-silent plain-with
  silent_off
  run tls-without "ours 2381 static file, round $round" "https://127.0.0.1:2381/test/static.txt" close
  add tls-quiet tls-without
  silent_on
  run tls-with "ours 2381 static file, 1000 silent, round $round" "https://127.0.0.1:2381/test/static.txt" close
  add tls-silent tls-with
  silent_off
done

echo "with 1000 silent connections / without: 2301 $(ratio plain-silent plain-quiet), 2381 $(ratio tls-silent tls-quiet) (goal >= 0.8)"
echo "ours / nginx, static file: 2301 $(ratio plain-close nginx-close) close, $(ratio plain-keep-alive nginx-keep-alive) keep-alive;" \
     "2381 $(ratio tls-close nginxs-close) close, $(ratio tls-keep-alive nginxs-keep-alive) keep-alive"
sleep 2
echo "server RSS after:  $(rss) kB"
kill -0 "$server_pid" 2>/dev/null && echo "server still running" || { echo "server ended"; exit 1; }
curl -sk -o /dev/null -w 'final check: %{http_code}\n' https://127.0.0.1:2381/test/static.txt
