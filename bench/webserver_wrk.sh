#!/usr/bin/env bash
# Load test of the web server with wrk, next to nginx serving the same file.
# Not run by CI or ctest. Needs the Debian packages wrk, nginx-light and
# openssl, and a build with the benchmark server (best without sanitizers):
#
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSENTRID_TESTS=OFF
#   cmake --build build-bench --target wexo_bench_server
#   bench/webserver_wrk.sh build-bench [seconds]
#
# Our server runs as the master on 2301 (plain) and 2381 (TLS); requests on
# 2301 carry the installation's forwarding key, as requests forwarded by
# another server process of this machine do, since the master answers other
# plain requests with its HTTPS page. nginx listens on 127.0.0.1:18080 and
# 18443. Every request asks for "Connection: close". All traffic stays on
# loopback and every run is bounded in time.
set -euo pipefail
build=${1:-build-bench}
seconds=${2:-30}
server="$build/bench/wexo_bench_server"
[ -x "$server" ] || { echo "no $server: build the target wexo_bench_server first" >&2; exit 2; }
command -v wrk >/dev/null && command -v nginx >/dev/null || { echo "needs wrk and nginx" >&2; exit 2; }

work=$(mktemp -d /tmp/wexo-wrk.XXXXXX)
server_pid=""
nginx_pid=""
cleanup() {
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

run() {  # label url [header]
  local label=$1 url=$2 extra=${3:-}
  local args=(-t 2 -c 16 -d "${seconds}s" -H "Connection: close")
  [ -n "$extra" ] && args+=(-H "$extra")
  local out
  out=$(wrk "${args[@]}" "$url" 2>&1)
  local rate errors
  rate=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  errors=$(awk '/Socket errors|Non-2xx/ {print}' <<<"$out" | tr '\n' ' ')
  printf '%-34s %10s req/s  %s\n' "$label" "$rate" "${errors:-no errors}"
}

forwarded="Tresko-Forwarding-Key: $key"
echo "server RSS before: $(rss) kB"
run "ours 2301 static file"        "http://127.0.0.1:2301/test/static.txt" "$forwarded"
run "ours 2301 test extension"     "http://127.0.0.1:2301/test/a?b=c" "$forwarded"
run "ours 2381 static file"        "https://127.0.0.1:2381/test/static.txt"
run "ours 2381 test extension"     "https://127.0.0.1:2381/test/a?b=c"
run "nginx 18080 static file"      "http://127.0.0.1:18080/static.txt"
run "nginx 18443 static file"      "https://127.0.0.1:18443/static.txt"
sleep 2
echo "server RSS after:  $(rss) kB"
kill -0 "$server_pid" 2>/dev/null && echo "server still running" || { echo "server ended"; exit 1; }
curl -sk -o /dev/null -w 'final check: %{http_code}\n' https://127.0.0.1:2381/test/static.txt
