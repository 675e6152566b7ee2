#!/usr/bin/env bash
# An options save through the options page that the program ships, against
# the floor of what it must do for each of its two settings files, and,
# when a second benchmark server is given (another build, the previous
# way), against that server's save, the two taking turns. Not run by CI or
# ctest. Needs curl and python3, and a build with the benchmark server (best
# without sanitizers):
#
#   cmake --build build-rel --target wexo_bench_server
#   bench/options_save.sh build-rel [rounds] [other-wexo_bench_server]
#
# The servers' base directories are made under $OPTIONS_SAVE_DIR (default
# /var/tmp: a disk, where an fsync costs what it costs; not a tmpfs). Both
# bind 2301 and 2381: run it where nothing else does (unshare -n).
# Each round starts each server in turn; the administrator logs in over
# HTTPS, then 20 options saves (KeyExpirationMins changed each time, one
# keep-alive connection) and 20 views of the same page that change nothing.
# The cost is CPU time, not wall time (which the disk and the machine's
# other work make): the server's (user and system, of all its threads,
# those that ended included) over each run of requests, summed over the
# rounds. A save's own cost is a save's CPU time less a view's. The floors,
# measured in the same rounds on the same bytes, in CPU time of their own
# process: a plain write and fsync of each file in place, and a safe one (a
# new file written, fsynced and renamed over the old), which is what a save
# must do. Prints the means in ms and the ratios; a save that writes and
# flushes each file once costs about the safe floor, one that writes them
# twice about twice as much. Goal: our save's own cost at most 1.5 times the
# safe floor (exit 1 when missed).
set -euo pipefail
build=${1:-build-rel}
rounds=${2:-5}
other=${3:-}
server="$build/bench/wexo_bench_server"
[ -x "$server" ] || { echo "no $server: build the target wexo_bench_server first" >&2; exit 2; }
[ -z "$other" ] || [ -x "$other" ] || { echo "no $other" >&2; exit 2; }
for tool in curl python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
here=$(cd "$(dirname "$0")" && pwd)
pages="$here/../ui/vek/html"

work=$(mktemp -d "${OPTIONS_SAVE_DIR:-/var/tmp}/options-save.XXXXXX")
server_pid=""
stop_server() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

url=https://127.0.0.1:2381
origin=(-H "Origin: $url" -H "Referer: $url/tzkopts.htm" -H "Sec-Fetch-Site: same-origin")
cookie=""

start_server() {  # binary, side
  rm -rf "$work/$2"
  mkdir -p "$work/$2/base/homepage" "$work/$2/files"
  cp "$pages/tzkopts.frm" "$work/$2/files/"
  BENCH_ADMIN_PASSWORD=boss "$1" "$work/$2/base" "$work/$2/files" > "$work/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
  grep -q "ready port 2301" "$work/server.out" || { echo "$1 did not start as master:"; cat "$work/server.out"; exit 1; }
  cookie=$(curl -s -k -D - -o /dev/null "${origin[@]}" --data-raw 'user=administrator&password=boss' "$url/Proxy/SSLLogin" |
    sed -n 's/^Set-Cookie: \(Tresko-WEXD=[0-9A-F]*\).*/\1/p' | tail -1)
  [ -n "$cookie" ] || { echo "the administrator's login failed" >&2; exit 1; }
}

server_ticks() {  # the server's CPU time so far (user and system clock ticks, all its threads)
  awk '{print $14 + $15}' "/proc/$server_pid/stat"
}

# Twenty requests on one connection: the server's CPU time over them, in
# ms, and their number.
requests() {  # change: each sets the option; view: none does
  local urls=() before
  for n in $(seq 1 20); do
    if [ "$1" = change ]; then urls+=(-o /dev/null "$url/tzkopts.htm?KeyExpirationMins=$((n % 2 + 7))")
    else urls+=(-o /dev/null "$url/tzkopts.htm"); fi
  done
  before=$(server_ticks)
  curl -s -k -H "Cookie: $cookie" "${origin[@]}" -w '%{http_code}\n' "${urls[@]}" |
    awk '$1 != 200 { print "status " $1 > "/dev/stderr"; exit 1 }'
  python3 -c "import os, sys; print((int(sys.argv[2]) - int(sys.argv[1])) * 1000 / os.sysconf('SC_CLK_TCK'), 20)" \
    "$before" "$(server_ticks)"
}

measure() {  # binary, side
  start_server "$1" "$2"
  requests change > /dev/null
  requests change >> "$work/$2.save.ms"
  requests view >> "$work/$2.view.ms"
  stop_server
}

floors() {  # the homepage directory the files come from
  python3 - "$1" "$work" <<'EOF'
import os, sys, time
home, work = sys.argv[1], sys.argv[2]
texts = [open(os.path.join(home, name), "rb").read() for name in ("tzkwexd.ini", "tzkwexdx.ini")]
for kind in ("plain", "safe"):
    with open(os.path.join(work, "floor.%s.ms" % kind), "a") as out:
        for _ in range(10):
            start = time.process_time()
            for n, text in enumerate(texts):
                target = os.path.join(work, "floor%d.ini" % n)
                path = target + ".new" if kind == "safe" else target
                fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o664)
                os.write(fd, text)
                os.fsync(fd)
                os.close(fd)
                if kind == "safe":
                    os.rename(path, target)
            out.write("%.3f 1\n" % ((time.process_time() - start) * 1000))
EOF
}

for _ in $(seq 1 "$rounds"); do
  measure "$server" ours
  for file in tzkwexd.ini tzkwexdx.ini; do
    [ -s "$work/ours/base/homepage/$file" ] || { echo "no $file was written" >&2; exit 1; }
  done
  floors "$work/ours/base/homepage"
  [ -z "$other" ] || measure "$other" other
done

python3 - "$work" "$server" "$other" <<'EOF'
import os, sys
work, ours, other = sys.argv[1], sys.argv[2], sys.argv[3]
def mean(name):  # CPU ms over the rounds, per request
    rows = [line.split() for line in open(os.path.join(work, name + ".ms")) if line.strip()]
    return sum(float(ms) for ms, _ in rows) / sum(int(count) for _, count in rows)
plain, safe = mean("floor.plain"), mean("floor.safe")
print("floor, write+fsync in place x2         %8.3f ms CPU (mean)" % plain)
print("floor, new file+fsync+rename x2        %8.3f ms CPU" % safe)
costs = {}
for side, binary in (("ours", ours), ("other", other)):
    if not binary:
        continue
    save, view = mean(side + ".save"), mean(side + ".view")
    costs[side] = save - view
    print("%-5s %s" % (side, binary))
    print("  options save request                 %8.3f ms CPU" % save)
    print("  options page view                    %8.3f ms CPU" % view)
    print("  save's own cost                      %8.3f ms CPU" % costs[side])
    print("  ratio save / safe floor              %8.2f" % (costs[side] / safe))
    print("  ratio save / plain floor             %8.2f" % (costs[side] / plain))
if "other" in costs:
    print("ratio ours / other (save's own cost)   %8.2f" % (costs["ours"] / costs["other"]))
goal = 1.5
met = costs["ours"] / safe <= goal
print("goal: our save at most %.1f times the safe floor: %s" % (goal, "met" if met else "MISSED"))
sys.exit(0 if met else 1)
EOF
