#!/usr/bin/env bash
# Load test of the web server with wrk (and openssl s_time for full TLS
# handshakes), next to nginx serving the same files with the same
# certificate and key. Not run by CI or ctest. Needs the Debian packages
# wrk, nginx-light, openssl and libcivetweb-dev (strace for the system-call
# count), and a build with the benchmark programs (best without sanitizers):
#
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSENTRID_TESTS=OFF
#   cmake --build build-bench --target wexo_bench_server wexo_silent_clients civet_bench_server
#   bench/webserver_wrk.sh build-bench [seconds] [rounds]
#
# Settings (environment):
#   SERVER_CPUS  cores that both servers run on (default 0,1)
#   CLIENT_CPUS  cores that wrk runs on (default 2,3)
#   SILENT=0     skips the runs with 1000 silent connections
#   TLS_CLIENTS  s_time clients at once in the TLS cases (default 8)
#   SYSCALLS=1   also counts the system calls per request of each server
#                with strace (slow; the counts, not the rates, matter)
#
# Our server runs as the master on 2301 (plain) and 2381 (TLS); requests on
# 2301 carry the installation's forwarding key, as requests forwarded by
# another server process of this machine do, since the master answers other
# plain requests with its HTTPS page (the script checks that the files come
# back). nginx (one worker, sendfile on) listens on 127.0.0.1:18080 and
# 18443; civetweb (64 threads, no keep-alive) serves the same directory
# with its own file serving on 127.0.0.1:18082, for the small file with
# "Connection: close". The servers share the same cores; wrk (-t2 -c32)
# runs on others.
# Each round runs every case on our server and then on nginx, so that a
# change of the machine's load falls on both alike; the closing lines give
# the median requests/s of the rounds and the ratio ours/nginx, then the
# median CPU time (user and system) per request of each server: ours, all
# its threads; nginx, its master and workers; then ours against civetweb
# for the small file, where the goal is a CPU time per request of at most
# civetweb's (the median of the rounds' ratios at most 1.00). The cases:
# a small file with "Connection: close" and with keep-alive (our server
# ends the connection after each request, so wrk connects again), the
# small file over TLS with a full handshake per request, and a 1 MB file.
# wrk would resume its first TLS session on every later connection, so the
# TLS case runs TLS_CLIENTS "openssl s_time -new" clients at once instead:
# each makes a new session (a full handshake) for every request and reads
# the reply to the end; the rate is their connections over the wall time.
# Then the small file runs again on both ports while 1000 silent
# connections are held open to them (opened again as soon as the server
# closes them), in turn with runs without them; the goal there is at least
# 0.8 of the rate without them, and the script exits 1 when it is not met
# (or a server fails). All traffic stays on loopback and every run is
# bounded in time.
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
seconds=${2:-20}
rounds=${3:-3}
server_cpus=${SERVER_CPUS:-0,1}
client_cpus=${CLIENT_CPUS:-2,3}
server="$build/bench/wexo_bench_server"
silent="$build/bench/wexo_silent_clients"
civet="$build/bench/civet_bench_server"
[ -x "$server" ] && [ -x "$silent" ] && [ -x "$civet" ] ||
  { echo "build the targets wexo_bench_server, wexo_silent_clients and civet_bench_server first" >&2; exit 2; }
command -v wrk >/dev/null && command -v nginx >/dev/null || { echo "needs wrk and nginx" >&2; exit 2; }
if [ "${SYSCALLS:-0}" = 1 ]; then command -v strace >/dev/null || { echo "SYSCALLS=1 needs strace" >&2; exit 2; }; fi

work=$(mktemp -d /tmp/wexo-wrk.XXXXXX)
server_pid=""
nginx_pid=""
silent_pid=""
civet_pid=""
cleanup() {
  [ -n "$civet_pid" ] && kill "$civet_pid" 2>/dev/null && wait "$civet_pid" 2>/dev/null || true
  [ -n "$silent_pid" ] && kill "$silent_pid" 2>/dev/null && wait "$silent_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/base" "$work/files" "$work/nginx/logs"
head -c 4096 /dev/urandom | base64 > "$work/files/static.txt"
head -c 1048576 /dev/urandom > "$work/files/big.bin"
# nginx workers run as another user.
chmod 755 "$work" "$work/files"; chmod 644 "$work/files/static.txt" "$work/files/big.bin"

taskset -c "$server_cpus" "$server" "$work/base" "$work/files" > "$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
grep -q "ready port 2301" "$work/server.out" || { echo "server did not start as master:"; cat "$work/server.out"; exit 1; }
for _ in $(seq 1 100); do curl -sk -o /dev/null https://127.0.0.1:2381/ && break; sleep 0.1; done
key=$(cat "$work/base/forward.key")

# nginx gets our server's certificate and key, so that both handshakes
# sign with the same key.
cp "$work/base/cert.pem" "$work/nginx/cert.pem"
cp "$work/base/file.pem" "$work/nginx/key.pem"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 2048; }
http {
  access_log off;
  sendfile on;
  default_type text/plain;
  server {
    listen 127.0.0.1:18080 backlog=4096;
    listen 127.0.0.1:18443 ssl backlog=4096;
    ssl_certificate $work/nginx/cert.pem;
    ssl_certificate_key $work/nginx/key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $work/files;
  }
}
CONF
taskset -c "$server_cpus" nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
for _ in $(seq 1 50); do curl -s -o /dev/null http://127.0.0.1:18080/static.txt && break; sleep 0.1; done
taskset -c "$server_cpus" "$civet" 18082 - "" 64 no / "$work/files" > "$work/civet.out" 2>&1 &
civet_pid=$!
for _ in $(seq 1 100); do grep -q ready "$work/civet.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/civet.out" || { echo "civetweb did not start:"; cat "$work/civet.out"; exit 1; }
curl -s http://127.0.0.1:18082/static.txt | cmp -s - "$work/files/static.txt" || { echo "civetweb does not serve the file"; exit 1; }

rss() { awk '/VmRSS/ {print $2}' "/proc/$server_pid/status"; }

forwarded="Tresko-Forwarding-Key: $key"
for file in static.txt big.bin; do
  curl -s -H "$forwarded" "http://127.0.0.1:2301/test/$file" | cmp -s - "$work/files/$file" \
    || { echo "2301 does not serve $file"; exit 1; }
  curl -s "http://127.0.0.1:18080/$file" | cmp -s - "$work/files/$file" \
    || { echo "nginx does not serve $file"; exit 1; }
done
curl -sk https://127.0.0.1:2381/test/static.txt | cmp -s - "$work/files/static.txt" \
  || { echo "2381 does not serve the file"; exit 1; }

# The cases: key, label, our URL, nginx's URL, connection mode, whether
# our request carries the forwarding key, and civetweb's URL where it runs
# the case too.
cases=(
  "static-close|small file|http://127.0.0.1:2301/test/static.txt|http://127.0.0.1:18080/static.txt|close|key|http://127.0.0.1:18082/static.txt"
  "static-keep|small file|http://127.0.0.1:2301/test/static.txt|http://127.0.0.1:18080/static.txt|keep-alive|key|"
  "tls-new|small file, TLS|https://127.0.0.1:2381/test/static.txt|https://127.0.0.1:18443/static.txt|handshake||"
  "big-close|1 MB file|http://127.0.0.1:2301/test/big.bin|http://127.0.0.1:18080/big.bin|close|key|"
)

status=0
declare -A rate samples
wrk_run() {  # url mode extra-header -> prints "rate errors"
  local url=$1 mode=$2 extra=$3
  local args=(-t 2 -c 32 -d "${seconds}s")
  [ "$mode" = close ] && args+=(-H "Connection: close")
  [ -n "$extra" ] && args+=(-H "$extra")
  local out
  out=$(taskset -c "$client_cpus" wrk "${args[@]}" "$url" 2>&1)
  local value errors
  value=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  errors=$(awk '/Socket errors|Non-2xx/ {print}' <<<"$out" | tr '\n' ' ')
  echo "${value:-0}|${errors:-no errors}|$(awk '/requests in/ {print $1}' <<<"$out")"
}
# TLS_CLIENTS s_time clients with a full handshake per request, pinned as
# wrk is; prints "rate|errors", the rate over the wall time of the run.
handshake_run() {  # url
  local rest=${1#https://}
  local target=${rest%%/*} path=/${rest#*/}
  local clients=${TLS_CLIENTS:-8} pids=() i start end
  start=$(date +%s.%N)
  for i in $(seq 1 "$clients"); do
    taskset -c "$client_cpus" openssl s_time -connect "$target" -www "$path" -new -time "$seconds" \
      > "$work/s_time.$i" 2>&1 &
    pids+=($!)
  done
  for i in "${pids[@]}"; do wait "$i" || true; done
  end=$(date +%s.%N)
  cat "$work"/s_time.* | awk -v t="$(echo "$end - $start" | bc)" '
    / connections in [0-9]+ real seconds/ { n += $1; bytes = $(NF - 4) }
    /ERROR|[Ee]rror/ { errors++ }
    END { printf "%.1f|%s|%d\n", n / t, (errors ? errors " errors" : "no errors") ", " bytes " bytes a reply", n }'
  rm -f "$work"/s_time.*
}
# The CPU time (user and system, clock ticks) the processes have used.
cpu_ticks() { local pid; for pid in "$@"; do awk '{print $14 + $15}' "/proc/$pid/stat"; done | awk '{t += $1} END {print t + 0}'; }
ticks_per_second=$(getconf CLK_TCK)
# The processes of the server a case's key names: ours, or nginx's master
# and workers.
server_pids() {
  if [ "${1#nginx}" != "$1" ]; then echo "$nginx_pid $(pgrep -P "$nginx_pid" | tr '\n' ' ')"
  elif [ "${1#civet}" != "$1" ]; then echo "$civet_pid"
  else echo "$server_pid"; fi
}
run() {  # key label url mode [header]
  local key=$1 label=$2 url=$3 mode=$4 extra=${5:-}
  local result value errors requests before cpu pids
  pids=$(server_pids "$key")
  # shellcheck disable=SC2086
  before=$(cpu_ticks $pids)
  if [ "$mode" = handshake ]; then result=$(handshake_run "$url"); else result=$(wrk_run "$url" "$mode" "$extra"); fi
  value=${result%%|*}
  errors=${result#*|}
  requests=${errors##*|}
  errors=${errors%|*}
  # shellcheck disable=SC2086
  cpu=$(awk -v t="$(( $(cpu_ticks $pids) - before ))" -v n="${requests:-0}" -v hz="$ticks_per_second" \
    'BEGIN {printf "%.3f", (n > 0 ? t * 1000 / hz / n : 0)}')
  rate[$key]=$value
  samples[$key]="${samples[$key]:-} $value"
  samples[cpu-$key]="${samples[cpu-$key]:-} $cpu"
  printf '%-48s %10s req/s %8s ms CPU/req  %s\n' "$label ($mode)" "$value" "$cpu" "$errors"
}
median() { tr ' ' '\n' <<<"${samples[$1]:-}" | awk 'NF' | sort -g | awk '{v[NR]=$1} END { if (NR == 0) print 0; else if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "server RSS before: $(rss) kB; load $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  echo "round $round (load $(cut -d' ' -f1-3 /proc/loadavg))"
  for entry in "${cases[@]}"; do
    IFS='|' read -r key label ours theirs mode withkey civet_url <<<"$entry"
    header=""
    [ -n "$withkey" ] && header=$forwarded
    run "ours-$key" "  ours  $label" "$ours" "$mode" "$header"
    run "nginx-$key" "  nginx $label" "$theirs" "$mode"
    samples[ratio-$key]="${samples[ratio-$key]:-} $(ratio "${rate[ours-$key]}" "${rate[nginx-$key]}")"
    if [ -n "$civet_url" ]; then
      run "civet-$key" "  civetweb $label" "$civet_url" "$mode"
      samples[civet-ratio-$key]="${samples[civet-ratio-$key]:-} $(ratio "${rate[ours-$key]}" "${rate[civet-$key]}")"
      samples[civet-cpu-ratio-$key]="${samples[civet-cpu-ratio-$key]:-} $(ratio \
        "$(awk '{print $NF}' <<<"${samples[cpu-ours-$key]}")" "$(awk '{print $NF}' <<<"${samples[cpu-civet-$key]}")")"
    fi
  done
done

if [ "${SILENT:-1}" != 0 ]; then
  # With and without the silent connections in turn, so that a change of
  # the machine's load falls on both alike.
  silent_on() {
    "$silent" 1000 2301 2381 > "$work/silent.out" 2>&1 &
    silent_pid=$!
    for _ in $(seq 1 100); do grep -q holding "$work/silent.out" 2>/dev/null && break; sleep 0.1; done
    sleep 1
  }
  silent_off() { kill "$silent_pid"; wait "$silent_pid" 2>/dev/null || true; silent_pid=""; }
  for round in 1 2; do
    run plain-quiet "ours 2301 small file, round $round" "http://127.0.0.1:2301/test/static.txt" close "$forwarded"
    silent_on
    run plain-silent "ours 2301 small file, 1000 silent, round $round" "http://127.0.0.1:2301/test/static.txt" close "$forwarded"
    silent_off
    run tls-quiet "ours 2381 small file, round $round" "https://127.0.0.1:2381/test/static.txt" handshake
    silent_on
    run tls-silent "ours 2381 small file, 1000 silent, round $round" "https://127.0.0.1:2381/test/static.txt" handshake
    silent_off
  done
  plain_ratio=$(ratio "$(median plain-silent)" "$(median plain-quiet)")
  tls_ratio=$(ratio "$(median tls-silent)" "$(median tls-quiet)")
  echo "with 1000 silent connections / without: 2301 $plain_ratio, 2381 $tls_ratio (goal >= 0.8)"
  for value in "$plain_ratio" "$tls_ratio"; do
    awk -v r="$value" 'BEGIN {exit !(r == "-" || r < 0.8)}' && { echo "goal not met: $value < 0.8"; status=1; }
  done
fi

if [ "${SYSCALLS:-0}" = 1 ]; then
  # strace follows every thread of our server and the nginx worker while
  # wrk (s_time, one client, in the TLS case) runs a few seconds at low
  # concurrency; the calls of every kind (the summary's calls column, read
  # by its name) over the requests completed.
  count_calls() {  # url mode header pid...
    local url=$1 mode=$2 extra=$3; shift 3
    local attach=()
    for pid in "$@"; do attach+=(-p "$pid"); done
    strace -c -f -o "$work/strace.out" "${attach[@]}" 2>/dev/null &
    local tracer=$!
    sleep 1
    local args=(-t 1 -c 4 -d 5s)
    [ "$mode" = close ] && args+=(-H "Connection: close")
    [ -n "$extra" ] && args+=(-H "$extra")
    local requests rest=${url#https://}
    if [ "$mode" = handshake ]; then
      requests=$(taskset -c "$client_cpus" openssl s_time -connect "${rest%%/*}" -www "/${rest#*/}" -new -time 5 2>&1 |
        awk '/ connections in [0-9]+ real seconds/ {print $1}')
    else
      requests=$(taskset -c "$client_cpus" wrk "${args[@]}" "$url" 2>&1 | awk '/requests in/ {print $1}')
    fi
    kill -INT "$tracer"; wait "$tracer" 2>/dev/null || true
    local calls
    read -r calls _ < <(awk -f "$here/strace_calls.awk" "$work/strace.out")
    awk -v c="${calls:-0}" -v r="${requests:-0}" 'BEGIN { if (r > 0) printf "%.1f", c / r; else print "-" }'
  }
  workers=$(pgrep -P "$nginx_pid" | tr '\n' ' ')
  echo "system calls per request (strace -c -f, wrk -t1 -c4):"
  for entry in "${cases[@]}"; do
    IFS='|' read -r key label ours theirs mode withkey civet_url <<<"$entry"
    header=""
    [ -n "$withkey" ] && header=$forwarded
    # shellcheck disable=SC2086
    printf '  %-28s ours %6s  nginx %6s\n' "$label ($mode)" \
      "$(count_calls "$ours" "$mode" "$header" "$server_pid")" "$(count_calls "$theirs" "$mode" "" $workers)"
  done
fi

# The median of each round's ratio follows the machine's load less than the
# ratio of the medians, since each round runs both servers back to back.
echo "median of $rounds rounds, requests/s (ours / nginx = ratio; median of the rounds' ratios):"
for entry in "${cases[@]}"; do
  IFS='|' read -r key label ours theirs mode withkey civet_url <<<"$entry"
  a=$(median "ours-$key"); b=$(median "nginx-$key")
  printf '  %-28s %10s / %10s = %s; %s\n' "$label ($mode)" "$a" "$b" "$(ratio "$a" "$b")" "$(median "ratio-$key" | awk '{printf "%.2f", $1}')"
done
echo "median of $rounds rounds, ms of server CPU per request (ours / nginx = ratio):"
for entry in "${cases[@]}"; do
  IFS='|' read -r key label ours theirs mode withkey civet_url <<<"$entry"
  a=$(median "cpu-ours-$key"); b=$(median "cpu-nginx-$key")
  printf '  %-28s %10s / %10s = %s\n' "$label ($mode)" "$a" "$b" "$(ratio "$a" "$b")"
done
echo "median of $rounds rounds, ours / civetweb (requests/s and ms of CPU per request; median of the rounds' ratios):"
for entry in "${cases[@]}"; do
  IFS='|' read -r key label ours theirs mode withkey civet_url <<<"$entry"
  [ -n "$civet_url" ] || continue
  cpu_ratio=$(median "civet-cpu-ratio-$key" | awk '{printf "%.2f", $1}')
  printf '  %-28s rate %10s / %10s = %s; CPU %s / %s = %s (goal <= 1.00)\n' "$label ($mode)" \
    "$(median "ours-$key")" "$(median "civet-$key")" "$(median "civet-ratio-$key" | awk '{printf "%.2f", $1}')" \
    "$(median "cpu-ours-$key")" "$(median "cpu-civet-$key")" "$cpu_ratio"
  awk -v r="$cpu_ratio" 'BEGIN {exit !(r == "-" || r > 1.0)}' && { echo "goal not met: CPU per request $cpu_ratio of civetweb's"; status=1; }
done
sleep 2
echo "server RSS after:  $(rss) kB; load $(cut -d' ' -f1-3 /proc/loadavg)"
kill -0 "$server_pid" 2>/dev/null && echo "server still running" || { echo "server ended"; exit 1; }
curl -sk -o /dev/null -w 'final check: %{http_code}\n' https://127.0.0.1:2381/test/static.txt
exit $status
