#!/usr/bin/env bash
# The CPU time a small file reply costs our server against a build of
# another commit, measured in pairs: both servers run at once, each in a
# network namespace of its own (both hold port 2301 as the master), and
# each pair of runs is one run of wrk on ours and then one on the other,
# so that a change of the machine's load within the run falls on both
# alike. Not run by CI or ctest. Needs root (ip netns), wrk and a build of
# wexo_bench_server of each side (best without sanitizers):
#
#   bench/small_file_pairs.sh build-bench/bench/wexo_bench_server OTHER [pairs] [seconds]
#
# For a 2 KB file, an 86-byte gif and a 6 KB script, each pair gives the
# ratio ours/other of the CPU time (user and system, all threads) per reply
# (wrk -t2 -c32, "Connection: close", the installation's forwarding key as
# requests forwarded by another server process carry it); it prints every
# pair, then per file the median of the pairs' ratios and the ratio of the
# sums, goal at most 1.03 for the median. CPUs: SERVER_CPUS for both
# servers (default 4,5), CLIENT_CPUS for wrk (default 6,7). Exits 1 when a
# goal is missed or a server fails.
set -euo pipefail
ours=${1:?our wexo_bench_server}
other=${2:?the wexo_bench_server of the other build}
pairs=${3:-10}
seconds=${4:-4}
server_cpus=${SERVER_CPUS:-4,5}
client_cpus=${CLIENT_CPUS:-6,7}
[ -x "$ours" ] && [ -x "$other" ] || { echo "both servers must be programs" >&2; exit 2; }
command -v wrk >/dev/null || { echo "needs wrk" >&2; exit 2; }

work=$(mktemp -d /tmp/small-pairs.XXXXXX)
declare -A pid
cleanup() {
  for side in ours other; do
    [ -n "${pid[$side]:-}" ] && kill "${pid[$side]}" 2>/dev/null && wait "${pid[$side]}" 2>/dev/null || true
    ip netns del "pairs-$side-$$" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/files"
head -c 2048 /dev/urandom > "$work/files/small.bin"
head -c 86 /dev/urandom > "$work/files/tiny.gif"
head -c 6144 /dev/urandom | base64 -w 76 | head -c 6144 > "$work/files/app.js"
for side in ours other; do
  ip netns add "pairs-$side-$$"
  ip netns exec "pairs-$side-$$" ip link set lo up
  mkdir -p "$work/$side"
  program=$([ "$side" = ours ] && echo "$ours" || echo "$other")
  # ip and taskset exec the program: the child's pid is the server's.
  ip netns exec "pairs-$side-$$" taskset -c "$server_cpus" "$program" "$work/$side" "$work/files" \
    > "$work/$side.out" 2>&1 &
  pid[$side]=$!
done
for side in ours other; do
  for _ in $(seq 1 150); do grep -q "ready port 2301" "$work/$side.out" 2>/dev/null && break; sleep 0.2; done
  grep -q "ready port 2301" "$work/$side.out" || { echo "$side did not start as master:"; cat "$work/$side.out"; exit 1; }
done

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
status=0
for file in small.bin tiny.gif app.js; do
  ratios=() sums="0 0"
  for _ in $(seq 1 "$pairs"); do
    declare -A cost=()
    for side in ours other; do
      key=$(cat "$work/$side/forward.key")
      before=$(cpu_ticks "${pid[$side]}")
      out=$(ip netns exec "pairs-$side-$$" taskset -c "$client_cpus" wrk -t2 -c32 -d"${seconds}s" \
        -H "Connection: close" -H "Tresko-Forwarding-Key: $key" "http://127.0.0.1:2301/test/$file" 2>&1)
      grep -q "Socket errors\|Non-2xx" <<<"$out" && { echo "$side: errors on $file"; status=1; }
      requests=$(awk '/requests in/ {print $1}' <<<"$out")
      # A run that made no request measured nothing: it is no pair.
      [ "${requests:-0}" -gt 0 ] 2>/dev/null || { echo "$side: no request of $file was answered:"; echo "$out"; exit 1; }
      after=$(cpu_ticks "${pid[$side]}")
      used=$((after - before))
      cost[$side]=$(awk -v t="$used" -v n="${requests:-0}" -v hz="$hz" \
        'BEGIN {printf "%.4f", (n > 0 ? t * 1000 / hz / n : 0)}')
    done
    ratio=$(awk -v a="${cost[ours]}" -v b="${cost[other]}" 'BEGIN {printf "%.3f", (b > 0 ? a / b : 0)}')
    ratios+=("$ratio")
    sums=$(awk -v s="$sums" -v a="${cost[ours]}" -v b="${cost[other]}" 'BEGIN {split(s, v, " "); print v[1] + a, v[2] + b}')
    printf '  %-9s ours %s ms, other %s ms CPU a reply: %s\n' "$file" "${cost[ours]}" "${cost[other]}" "$ratio"
  done
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}')
  printf '%-9s median of %d pairs %.3f, ratio of the sums %s (goal <= 1.03)\n' "$file" "$pairs" "$median" \
    "$(awk -v s="$sums" 'BEGIN {split(s, v, " "); printf "%.3f", v[1] / v[2]}')"
  awk -v m="$median" 'BEGIN {exit !(m > 1.03)}' && { echo "goal not met: $file"; status=1; }
done
for side in ours other; do kill -0 "${pid[$side]}" 2>/dev/null || { echo "$side ended"; status=1; }; done
exit $status
