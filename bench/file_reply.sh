#!/usr/bin/env bash
# What a 1 MB file costs when an extension serves it: our server's test
# extension at "/test" sends the file (request code 2000, the path every
# extension's file takes, inside the gather of the extension's whole reply)
# next to civetweb serving the same file from disk with its own file
# serving. Not run by CI or ctest. Needs wrk, curl and libcivetweb-dev, and
# a build with the benchmark programs (best without sanitizers):
#
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSENTRID_TESTS=OFF
#   cmake --build build-bench --target wexo_bench_server civet_bench_server
#   bench/file_reply.sh build-bench [seconds] [rounds]
#
# First the memory: the resident size of each fresh server (after one
# download), then again after 64 downloads at once (curl, each paced to
# 8 MB/s so that all of them are under way together), done DOWNLOAD_ROUNDS
# times (default 3), and wrk's 64 connections for the given seconds; the
# goal is at most 48 MB more than fresh for ours.
# Then the CPU: each round runs wrk (-t2 -c32, "Connection: close") on our
# server and then on civetweb (64 threads, no keep-alive), so that a change
# of the machine's load falls on both alike, and takes the CPU time (user
# and system, all threads) of each server per reply; the goal is a median
# of the rounds' ratios ours/civetweb of at most 1.5.
# Our server runs as the master: its plain requests on 2301 carry the
# installation's forwarding key, as requests forwarded by another server
# process of this machine do. The script checks that both servers send the
# file's bytes. It runs itself in private PID, mount and network namespaces
# when it can (root), so that the fixed ports are its own; otherwise they
# must be free. CPUs: SERVER_CPUS for both servers (default 0,1),
# CLIENT_CPUS for wrk and curl (default 2,3). Exits 1 when a goal is missed
# or a server fails.
# With OTHER naming the wexo_bench_server of a build of another commit, the
# small files then run against it: a 2 KB file, an 86-byte gif and a 6 KB
# script, each round our server and then the other (each started alone on
# the same port, so that they take turns), wrk as above; it prints the
# median of the rounds' CPU ratios ours/other of each file (goal at most
# 1.03), and with strace the system calls and the calls that name a path
# (an fstat of a descriptor counts among them) per reply of each server for
# the 2 KB file, once 120 replies have filled the server's sessions (goals
# at most 19 and 3). The count leaves out the calls of threads that wait on
# a timer or an event while nothing comes (futex, nanosleep,
# clock_nanosleep, epoll_wait, epoll_pwait, rt_sigtimedwait,
# restart_syscall, poll): the output names them.
set -euo pipefail
if [ -z "${FILE_REPLY_INSIDE:-}" ] && unshare -p -f --mount-proc -n true >/dev/null 2>&1; then
  exec unshare -p -f --mount-proc -n env FILE_REPLY_INSIDE=1 "$0" "$@"
fi
[ -n "${FILE_REPLY_INSIDE:-}" ] && ip link set lo up
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
seconds=${2:-10}
rounds=${3:-3}
download_rounds=${DOWNLOAD_ROUNDS:-3}
server_cpus=${SERVER_CPUS:-0,1}
client_cpus=${CLIENT_CPUS:-2,3}
server=${OURS:-$build/bench/wexo_bench_server}
civet="$build/bench/civet_bench_server"
[ -x "$server" ] && [ -x "$civet" ] ||
  { echo "build the targets wexo_bench_server and civet_bench_server first" >&2; exit 2; }
for tool in wrk curl taskset; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

work=$(mktemp -d /tmp/file-reply.XXXXXX)
server_pid=""
civet_pid=""
cleanup() {
  [ -n "$civet_pid" ] && kill "$civet_pid" 2>/dev/null && wait "$civet_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/base" "$work/files"
head -c 1048576 /dev/urandom > "$work/files/big.bin"

taskset -c "$server_cpus" "$server" "$work/base" "$work/files" > "$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
grep -q "ready port 2301" "$work/server.out" || { echo "server did not start as master:"; cat "$work/server.out"; exit 1; }
key=$(cat "$work/base/forward.key")
forwarded="Tresko-Forwarding-Key: $key"
taskset -c "$server_cpus" "$civet" 18082 - "" 64 no / "$work/files" > "$work/civet.out" 2>&1 &
civet_pid=$!
for _ in $(seq 1 100); do grep -q ready "$work/civet.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/civet.out" || { echo "civetweb did not start:"; cat "$work/civet.out"; exit 1; }

ours_url=http://127.0.0.1:2301/test/big.bin
civet_url=http://127.0.0.1:18082/big.bin
curl -s -H "$forwarded" "$ours_url" | cmp -s - "$work/files/big.bin" || { echo "our server does not send the file"; exit 1; }
curl -s "$civet_url" | cmp -s - "$work/files/big.bin" || { echo "civetweb does not send the file"; exit 1; }

rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
status=0

# 64 downloads at once, each read whole and checked by its length.
downloads() {  # url [header]
  local url=$1 extra=${2:-} pids=() i failed=0
  for i in $(seq 1 64); do
    if [ -n "$extra" ]; then
      taskset -c "$client_cpus" curl -s --limit-rate 8M --max-time 60 -H "$extra" -o /dev/null -w '%{size_download}\n' \
        "$url" > "$work/download.$i" &
    else
      taskset -c "$client_cpus" curl -s --limit-rate 8M --max-time 60 -o /dev/null -w '%{size_download}\n' \
        "$url" > "$work/download.$i" &
    fi
    pids+=($!)
  done
  for i in "${pids[@]}"; do wait "$i" || failed=$((failed + 1)); done
  failed=$((failed + $(cat "$work"/download.* | awk '$1 != 1048576' | wc -l)))
  rm -f "$work"/download.*
  echo "$failed"
}
memory() {  # label pid url [header]
  local label=$1 pid=$2 url=$3 extra=${4:-} fresh after failed=0
  fresh=$(rss_kb "$pid")
  for _ in $(seq 1 "$download_rounds"); do failed=$((failed + $(downloads "$url" "$extra"))); done
  # Then 64 downloads at once without a pause, again and again.
  local args=(-t 2 -c 64 -d "${seconds}s" -H "Connection: close")
  [ -n "$extra" ] && args+=(-H "$extra")
  taskset -c "$client_cpus" wrk "${args[@]}" "$url" > "$work/wrk.out" 2>&1
  grep -q "Socket errors\|Non-2xx" "$work/wrk.out" && failed=$((failed + 1))
  sleep 2
  after=$(rss_kb "$pid")
  printf '  %-9s fresh %8s kB, after %d x 64 paced downloads and %ss of 64 at once %8s kB: %+.1f MB (%d failed)\n' \
    "$label" "$fresh" "$download_rounds" "$seconds" "$after" "$(awk -v a="$after" -v f="$fresh" 'BEGIN {print (a - f) / 1024}')" "$failed"
  [ "$failed" = 0 ] || { echo "goal not met: $failed downloads from $label failed"; status=1; }
  echo $((after - fresh)) > "$work/grown.$label"
}
echo "resident memory after 64 parallel downloads of the 1 MB file (load $(cut -d' ' -f1-3 /proc/loadavg)):"
memory ours "$server_pid" "$ours_url" "$forwarded"
memory civetweb "$civet_pid" "$civet_url"
grown=$(cat "$work/grown.ours")
echo "  ours: $(awk -v g="$grown" 'BEGIN {printf "%.1f", g / 1024}') MB more than fresh (goal <= 48 MB)"
[ "$grown" -le $((48 * 1024)) ] || { echo "goal not met: ours grew by more than 48 MB"; status=1; }

# The CPU time (user and system, clock ticks) a process has used.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
ticks_per_second=$(getconf CLK_TCK)
declare -A samples
run() {  # key label pid url [header]
  local key=$1 label=$2 pid=$3 url=$4 extra=${5:-} before out requests errors cpu rate
  local args=(-t 2 -c 32 -d "${seconds}s" -H "Connection: close")
  [ -n "$extra" ] && args+=(-H "$extra")
  before=$(cpu_ticks "$pid")
  out=$(taskset -c "$client_cpus" wrk "${args[@]}" "$url" 2>&1)
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  rate=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  errors=$(awk '/Socket errors|Non-2xx/ {print}' <<<"$out" | tr '\n' ' ')
  cpu=$(awk -v t="$(($(cpu_ticks "$pid") - before))" -v n="${requests:-0}" -v hz="$ticks_per_second" \
    'BEGIN {printf "%.3f", (n > 0 ? t * 1000 / hz / n : 0)}')
  samples[$key]="${samples[$key]:-} $cpu"
  samples[rate-$key]="${samples[rate-$key]:-} ${rate:-0}"
  printf '  %-9s %10s req/s %8s ms CPU/reply  %s\n' "$label" "${rate:-0}" "$cpu" "${errors:-no errors}"
}
median() { tr ' ' '\n' <<<"${samples[$1]:-}" | awk 'NF' | sort -g | awk '{v[NR]=$1} END { if (NR == 0) print 0; else if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

for round in $(seq 1 "$rounds"); do
  echo "round $round, 1 MB file, wrk -t2 -c32 -d${seconds}s (load $(cut -d' ' -f1-3 /proc/loadavg))"
  run ours ours "$server_pid" "$ours_url" "$forwarded"
  run civet civetweb "$civet_pid" "$civet_url"
  samples[ratio]="${samples[ratio]:-} $(ratio "$(awk '{print $NF}' <<<"${samples[ours]}")" \
    "$(awk '{print $NF}' <<<"${samples[civet]}")")"
done
cpu_ratio=$(median ratio | awk '{printf "%.2f", $1}')
echo "median of $rounds rounds, 1 MB file through an extension, ours / civetweb from disk:"
printf '  rate %s / %s = %s; CPU per reply %s / %s ms = %s (median of the rounds: %s; goal <= 1.50)\n' \
  "$(median rate-ours)" "$(median rate-civet)" "$(ratio "$(median rate-ours)" "$(median rate-civet)")" \
  "$(median ours)" "$(median civet)" "$(ratio "$(median ours)" "$(median civet)")" "$cpu_ratio"
awk -v r="$cpu_ratio" 'BEGIN {exit !(r == "-" || r > 1.5)}' && { echo "goal not met: CPU per reply $cpu_ratio of civetweb's"; status=1; }
kill -0 "$server_pid" 2>/dev/null || { echo "server ended"; exit 1; }
[ -n "${OTHER:-}" ] || exit $status

# The small files against the other build, each server alone on 2301.
[ -x "$OTHER" ] || { echo "OTHER is not a program: $OTHER" >&2; exit 2; }
kill "$civet_pid" "$server_pid" 2>/dev/null || true
wait "$civet_pid" "$server_pid" 2>/dev/null || true
civet_pid="" server_pid=""
head -c 2048 /dev/urandom > "$work/files/small.bin"
head -c 86 /dev/urandom > "$work/files/tiny.gif"
head -c 6144 /dev/urandom | base64 -w 76 | head -c 6144 > "$work/files/app.js"
start_alone() {  # program
  rm -rf "$work/alone"; mkdir -p "$work/alone"
  taskset -c "$server_cpus" "$1" "$work/alone" "$work/files" > "$work/alone.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do grep -q ready "$work/alone.out" 2>/dev/null && break; sleep 0.1; done
  grep -q "ready port 2301" "$work/alone.out" || { echo "$1 did not start as master:"; cat "$work/alone.out"; exit 1; }
  forwarded="Tresko-Forwarding-Key: $(cat "$work/alone/forward.key")"
}
stop_alone() { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; server_pid=""; }
for round in $(seq 1 "$rounds"); do
  echo "round $round, small files, ours then the other (load $(cut -d' ' -f1-3 /proc/loadavg))"
  for side in ours other; do
    start_alone "$([ "$side" = ours ] && echo "$server" || echo "$OTHER")"
    for file in small.bin tiny.gif app.js; do
      curl -s -H "$forwarded" "http://127.0.0.1:2301/test/$file" | cmp -s - "$work/files/$file" ||
        { echo "$side does not send $file"; exit 1; }
      run "$side-$file" "$side $file" "$server_pid" "http://127.0.0.1:2301/test/$file" "$forwarded"
    done
    stop_alone
  done
  for file in small.bin tiny.gif app.js; do
    samples[ratio-$file]="${samples[ratio-$file]:-} $(ratio "$(awk '{print $NF}' <<<"${samples[ours-$file]}")" \
      "$(awk '{print $NF}' <<<"${samples[other-$file]}")")"
  done
done
echo "median of $rounds rounds, small files, ours / the other build:"
for file in small.bin tiny.gif app.js; do
  small_ratio=$(median "ratio-$file" | awk '{printf "%.2f", $1}')
  printf '  %-9s rate %s / %s; CPU per reply %s / %s ms, median of the rounds %s (goal <= 1.03)\n' "$file" \
    "$(median "rate-ours-$file")" "$(median "rate-other-$file")" "$(median "ours-$file")" \
    "$(median "other-$file")" "$small_ratio"
  awk -v r="$small_ratio" 'BEGIN {exit !(r == "-" || r > 1.03)}' && { echo "goal not met: $file"; status=1; }
done
if command -v strace >/dev/null; then
  waits='futex|nanosleep|clock_nanosleep|epoll_wait|epoll_pwait|rt_sigtimedwait|restart_syscall|poll'
  echo "system calls per reply of the 2 KB file (strace, 200 replies; left out, the waits: ${waits//|/, }):"
  for side in ours other; do
    start_alone "$([ "$side" = ours ] && echo "$server" || echo "$OTHER")"
    # Past the first 100 clients without a cookie, which each take a new
    # session (and write its number into the configuration file), the
    # server takes over its oldest session for the next: the steady state
    # of a server that has run for a while.
    for _ in $(seq 1 120); do echo "url = \"http://127.0.0.1:2301/test/small.bin\""; echo "output = /dev/null"; done |
      curl -s -H "$forwarded" -K - >/dev/null
    strace -f -c -o "$work/strace.$side" -p "$server_pid" 2>/dev/null &
    tracer=$!
    sleep 1
    for _ in $(seq 1 200); do echo "url = \"http://127.0.0.1:2301/test/small.bin\""; echo "output = /dev/null"; done |
      curl -s -H "$forwarded" -K - >/dev/null
    sleep 1
    kill -INT "$tracer"; wait "$tracer" 2>/dev/null || true
    stop_alone
    # All calls but those of the threads that wait on a timer or an event
    # when nothing comes; the path calls among them.
    read -r calls paths < <(awk -v leave="$waits" \
        -v paths='stat|lstat|newfstatat|statx|open|openat|access|faccessat|faccessat2|readlink' \
        -f "$here/strace_calls.awk" "$work/strace.$side" | awk '{printf "%.1f %.1f\n", $1 / 200, $2 / 200}')
    printf '  %-6s %s system calls, %s of them naming a path (goals <= 19 and 3)\n' "$side" "$calls" "$paths"
    if [ "$side" = ours ]; then
      awk -v c="$calls" -v p="$paths" 'BEGIN {exit !(c > 19 || p > 3)}' && { echo "goal not met: calls per reply"; status=1; }
    fi
  done
fi
exit $status
