#!/usr/bin/env bash
# Large uploads and pages through the master, against the master sending
# the same bytes as a static file. Not run by CI or ctest. Needs curl and
# a build with the benchmark server (best without sanitizers):
#
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSENTRID_TESTS=OFF
#   cmake --build build-bench --target wexo_bench_server
#   bench/upload_relay.sh build-bench [megabytes] [rounds]
#
# Two server processes share one base directory: the first is the master
# (2301, 2381), the second an agent (from 49400), each with the test extension
# at "/test". curl talks to the master over TLS on loopback. The cases:
#   static   the master sends a file of that size from its own files
#            (the reference the others are measured against);
#   upload   a multipart upload of that size to the master, stored
#            through request 2014 (the test extension's "upload");
#   relay-page    the same file served by the agent, relayed by the master;
#   relay-upload  the multipart upload to the agent, relayed by the master.
# Each round runs every case once, in turn, so that a change of the
# machine's load falls on all alike. For each case: the rate (MB/s, from
# curl's total time), the rate over the static case's rate of the same
# round, and how far the case raised the master's peak resident memory
# above what it held before (its high-water mark is reset before each
# run through /proc/<pid>/clear_refs); the agent's for the relayed cases
# too. The closing lines give the medians and the goals: a rate of at
# least 0.5 of the static case's and less than 16 MB of peak growth.
set -euo pipefail
build=${1:-build-bench}
megabytes=${2:-200}
rounds=${3:-3}
server="$build/bench/wexo_bench_server"
[ -x "$server" ] || { echo "build the target wexo_bench_server first" >&2; exit 2; }
command -v curl >/dev/null || { echo "needs curl" >&2; exit 2; }

work=$(mktemp -d /tmp/wexo-upload-relay.XXXXXX)
master_pid=""
agent_pid=""
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null && wait "$agent_pid" 2>/dev/null || true
  [ -n "$master_pid" ] && kill "$master_pid" 2>/dev/null && wait "$master_pid" 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT

mkdir -p "$work/base" "$work/master" "$work/agent" "$work/client"
head -c $((megabytes * 1048576)) /dev/urandom > "$work/client/big.bin"
# The pages: the same bytes in both servers' files.
ln "$work/client/big.bin" "$work/master/big.bin"
ln "$work/client/big.bin" "$work/agent/big.bin"
echo small > "$work/agent/small.txt"

start() {  # files-directory output name -> pid
  "$server" "$work/base" "$1" "$3" > "$2" 2>&1 &
  echo $!
}
master_pid=$(start "$work/master" "$work/master.out" benchmaster)
for _ in $(seq 1 200); do grep -q ready "$work/master.out" 2>/dev/null && break; sleep 0.1; done
grep -q "ready port 2301" "$work/master.out" || { echo "master did not start:"; cat "$work/master.out"; exit 1; }
agent_pid=$(start "$work/agent" "$work/agent.out" benchagent)
for _ in $(seq 1 200); do grep -q ready "$work/agent.out" 2>/dev/null && break; sleep 0.1; done
agent_port=$(awk '/^ready port/ { print $3 }' "$work/agent.out")
[ -n "$agent_port" ] && [ "$agent_port" != 2301 ] || { echo "agent did not start:"; cat "$work/agent.out"; exit 1; }
relayed=https://127.0.0.1:2381/Proxy/127_0_0_1/$agent_port/test
for _ in $(seq 1 200); do
  [ "$(curl -sk --max-time 5 "$relayed/small.txt" || true)" = small ] && break
  sleep 0.1
done
[ "$(curl -sk --max-time 5 "$relayed/small.txt")" = small ] || { echo "the master does not relay to the agent"; exit 1; }

rss() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }   # pid field -> kB
reset_peak() { echo 5 > "/proc/$1/clear_refs"; }

declare -A samples
note() { samples[$1]="${samples[$1]:-} $2"; }
median() { tr ' ' '\n' <<<"${samples[$1]:-}" | awk 'NF' | sort -g | awk '{v[NR]=$1} END { if (NR == 0) print 0; else if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2 }'; }

bytes=$((megabytes * 1048576))
origin="Origin: https://127.0.0.1:2381"
# curl asks for "100 Continue" before a large body and, from a server that
# speaks HTTP/1.0, waits a second for it: browsers do not ask.
expect="Expect:"
# One case: key, curl arguments; checks the answer, records rate and growth.
run() {
  local key=$1; shift
  local before_master before_agent seconds grown_master grown_agent
  rm -rf "$work/master/uploads" "$work/agent/uploads" "$work/answer"
  sync
  before_master=$(rss "$master_pid" VmRSS); before_agent=$(rss "$agent_pid" VmRSS)
  reset_peak "$master_pid"; reset_peak "$agent_pid"
  seconds=$(curl -sk --max-time 600 -o "$work/answer" -w '%{time_total}' "$@")
  grown_master=$(( ($(rss "$master_pid" VmHWM) - before_master) / 1024 ))
  grown_agent=$(( ($(rss "$agent_pid" VmHWM) - before_agent) / 1024 ))
  case $key in
    static|relay-page) cmp -s "$work/answer" "$work/client/big.bin" || { echo "$key: the page came back changed" >&2; exit 1; } ;;
    upload) cmp -s "$work/master/uploads/big.bin" "$work/client/big.bin" || { echo "$key: stored changed: $(head -c 200 "$work/answer")" >&2; exit 1; } ;;
    relay-upload) cmp -s "$work/agent/uploads/big.bin" "$work/client/big.bin" || { echo "$key: stored changed: $(head -c 200 "$work/answer")" >&2; exit 1; } ;;
  esac
  local rate
  rate=$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { printf "%.1f", b / 1048576 / s }')
  note "$key-rate" "$rate"; note "$key-master" "$grown_master"; note "$key-agent" "$grown_agent"
  printf '  %-13s %8.1f MB/s  master peak +%d MB  agent peak +%d MB\n' "$key" "$rate" "$grown_master" "$grown_agent"
}

cases=(static upload relay-page relay-upload)
echo "upload_relay: $megabytes MB, $rounds rounds"
for round in $(seq 1 "$rounds"); do
  echo "round $round"
  run static "https://127.0.0.1:2381/test/big.bin"
  run upload -H "$origin" -H "$expect" -F "file=@$work/client/big.bin;filename=big.bin" "https://127.0.0.1:2381/test/upload?0,file"
  run relay-page "$relayed/big.bin"
  run relay-upload -H "$origin" -H "$expect" -F "file=@$work/client/big.bin;filename=big.bin" "$relayed/upload?0,file"
  static=$(awk '{ print $NF }' <<<"${samples[static-rate]}")
  for key in upload relay-page relay-upload; do
    note "$key-ratio" "$(awk -v a="$(awk '{ print $NF }' <<<"${samples[$key-rate]}")" -v b="$static" 'BEGIN { printf "%.2f", a / b }')"
  done
done

echo "medians ($rounds rounds; goals: rate at least 0.5 of static, peak growth below 16 MB)"
for key in "${cases[@]}"; do
  ratio=$([ "$key" = static ] && echo 1.00 || median "$key-ratio")
  printf '  %-13s %8s MB/s  ratio to static %s  master peak +%s MB  agent peak +%s MB\n' "$key" \
    "$(median "$key-rate")" "$ratio" "$(median "$key-master")" "$(median "$key-agent")"
done
