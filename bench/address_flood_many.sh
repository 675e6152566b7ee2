#!/usr/bin/env bash
# The server's own users while crowds from many addresses attack it. Not run
# by CI or ctest (a benchmark, not a test). Needs root (network namespaces),
# iproute2, python3, and the benchmark server:
#
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSENTRID_TESTS=OFF -DSENTRID_BENCH=ON
#   cmake --build build-bench --target wexo_bench_server
#   bench/address_flood_many.sh build-bench [seconds]
#
# The script runs itself in a private network and mount namespace: the
# server listens there, and a second namespace joined to it by a veth pair
# holds the clients of other addresses (10.77.0.0/16, and 10.100.0.0 to
# 10.115.255.255 for the attacks from many networks; no outside address is
# ever used). Two clients measure their served rate, each with four
# workers and a new TLS connection per request: the local client (127.0.0.1,
# a small file) and a client at 10.77.2.1 logged in before the attacks (its
# session's page). Each line gives their rates and the median and slowest
# request of each (seconds), and what else they met (connections closed).
# They run for the given seconds (default 15) alone, then during each
# attack and alone again once it ended:
#
#   burst     every 10 s, half a ClientHello on 2,000 connections from 200
#             addresses (10 each), held until the next burst;
#   slowloris 16 connections from each of 24 addresses sending a request
#             head a byte every 5 s (half plain, half TLS), each opened again
#             once the server ended it;
#   slowbody  16 connections from each of 24 addresses posting a body a byte
#             every 5 s, each opened again once the server answered or
#             ended it;
#   hellos1   every 5 s, 4,000 connections from one address (10.77.1.1)
#             that send one recorded ClientHello at once (each costs the
#             server a key exchange, the sender nothing), held until the
#             next burst;
#   hellos100 the same from 100 addresses of one /24 (40 each);
#   hellos4   every 5 s, 12,192 recorded ClientHellos at once from 1,016
#             addresses of only 4 /24s (12 each): more than the server's
#             handshake queue holds, held until the next burst;
#   hellos256 the same number from 1,024 addresses of 256 /24s (12 each);
#   hellos4096 the same number from 4,096 addresses of 4,096 /24s (3 each);
#   flood1    a sustained flood past the waiting table: 8,000 recorded
#             ClientHellos at once from the 254 addresses of one /24, then
#             600 more every second, each connection closed 6 s after it
#             was opened;
#   flood4    the same with 12,000 at once and 800 a second from the 1,016
#             addresses of 4 /24s;
#   flood256  the same (12,000, 800 a second) from 1,024 addresses of 256
#             /24s;
#   flood4096 the same from 4,096 addresses of 4,096 /24s.
#
# FLOOD_ATTACKS names the attacks to run (default the first three, in that
# order); another name is an error. SERVER_CPUS pins the server to those
# cores (taskset; default: any), to run it on one core or on two. Each line
# also gives the server's CPU time a second (user and system, of all its
# threads) while measured.
#
# Each attack counts what it did: the connections it opened (and that sent
# their first bytes), from how many of its connections, and how many it
# held at once on average; a burst, the connections of each burst. An
# attack that did less than it is meant to (a burst below 1,800 of its
# 2,000; slow heads or bodies opened from fewer than 90 % of their 384
# connections, or fewer than 384 in all; slow heads held fewer than 192 at
# once on average) gets no ratio: the run fails, as it does when an
# attacker ends with an error.
#
# Each attack has quiet runs of its own: one just before it, after a pause
# in which what the previous attack left has gone, and one just after it.
# The closing lines give each client's rate and, during an attack, its
# ratio to the rate of its own quiet run before it, the ratio of the run
# just after to that run too (a fall that outlasts the attack), each
# client's connections closed without an answer, and what the attack did;
# the exit status is 1 when a ratio is below the attack's goal (0.85 for
# hellos1, 0.3 for hellos256 and flood256, none for hellos4096 and
# flood4096, whose ratios are only measured, and 0.8 for the others), a
# measured client got any answer other than 200 (a closed connection
# among them), or an attack did not take effect.
set -euo pipefail
build=${1:-build-bench}
seconds=${2:-15}
attacks=${FLOOD_ATTACKS:-burst slowloris slowbody}
for kind in $attacks; do
  case "$kind" in
    burst|slowloris|slowbody|hellos1|hellos100|hellos4|hellos256|hellos4096|flood1|flood4|flood256|flood4096) ;;
    *) echo "unknown attack '$kind' in FLOOD_ATTACKS (burst, slowloris, slowbody, hellos1, hellos100, hellos4, hellos256, hellos4096, flood1, flood4, flood256, flood4096)" >&2; exit 2 ;;
  esac
done
server="$build/bench/wexo_bench_server"
[ -x "$server" ] || { echo "build the target wexo_bench_server first" >&2; exit 2; }
command -v python3 >/dev/null && command -v ip >/dev/null || { echo "needs python3 and iproute2" >&2; exit 2; }
if [ "${FLOOD_NAMESPACED:-}" != 1 ]; then
  exec unshare -n -m --propagation private env FLOOD_NAMESPACED=1 "$0" "$@"
fi

work=$(mktemp -d /tmp/wexo-flood-many.XXXXXX)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  ip netns delete floodclients 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The namespaces: this one (the server's) and the clients', joined by veth.
mkdir -p /run/netns
mount -t tmpfs flood-netns /run/netns
ip link set lo up
ip netns add floodclients
ip link add floodsrv type veth peer name floodcli
ip link set floodcli netns floodclients
ip addr add 10.77.0.1/16 dev floodsrv
ip link set floodsrv up
ip route add 10.96.0.0/11 dev floodsrv
ip netns exec floodclients ip link set lo up
ip netns exec floodclients ip link set floodcli up
for a in $(seq 1 200); do echo "addr add 10.77.1.$a/16 dev floodcli"; done > "$work/addresses"
echo "addr add 10.77.2.1/16 dev floodcli" >> "$work/addresses"
for n in 4 5 6 7; do for a in $(seq 1 254); do echo "addr add 10.77.$n.$a/16 dev floodcli"; done; done >> "$work/addresses"
# 4,096 /24s of one address each, the first 256 of them with four.
for n in $(seq 0 4095); do
  echo "addr add 10.$((100 + n / 256)).$((n % 256)).1/32 dev floodcli"
  if [ "$n" -lt 256 ]; then for a in 2 3 4; do echo "addr add 10.100.$n.$a/32 dev floodcli"; done; fi
done >> "$work/addresses"
ip netns exec floodclients ip -batch "$work/addresses"

mkdir -p "$work/base" "$work/files"
echo "hello, world" > "$work/files/hello.txt"
pin=()
[ -n "${SERVER_CPUS:-}" ] && pin=(taskset -c "$SERVER_CPUS")
BENCH_ADMIN_PASSWORD=boss "${pin[@]}" "$server" "$work/base" "$work/files" > "$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
grep -q "ready port 2301" "$work/server.out" || { echo "server did not start as master:"; cat "$work/server.out"; exit 1; }

cat > "$work/clients.py" <<'PY'
import asyncio, collections, json, re, resource, socket, ssl, sys, threading, time

context = ssl.create_default_context()
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
SERVER = "10.77.0.1"
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

def exchange(host, source, request):
    with socket.create_connection((host, 2381), timeout=30, source_address=(source, 0) if source else None) as raw:
        with context.wrap_socket(raw) as tls:
            tls.sendall(request)
            answer = b""
            while True:
                chunk = tls.recv(65536)
                if not chunk:
                    return answer
                answer += chunk

def status(answer):
    match = re.match(rb"HTTP/1\.[01] (\d+)", answer)
    return match.group(1).decode() if match else "none"

def cookie_of(answer):
    match = re.search(rb"Set-Cookie: (Tresko-WEXD=[0-9A-F]+)", answer)
    return match.group(1).decode() if match else None

def login(source):
    first = exchange(SERVER, source, f"GET /test/hello.txt HTTP/1.0\r\nHost: {SERVER}:2381\r\n\r\n".encode())
    cookie = cookie_of(first)
    form = b"user=administrator&password=boss"
    answer = exchange(SERVER, source, (f"POST /Proxy/SSLLogin HTTP/1.0\r\nHost: {SERVER}:2381\r\n"
                                       f"Origin: https://{SERVER}:2381\r\nCookie: {cookie}\r\n"
                                       "Content-Type: application/x-www-form-urlencoded\r\n"
                                       f"Content-Length: {len(form)}\r\n\r\n").encode() + form)
    return cookie_of(answer) or cookie

# The logged-in client's workers log in once, before any attack, and keep
# their sessions' cookies in a file between the runs.
COOKIES = sys.argv[-1]

def measure(kind, seconds, workers=4):
    codes = {}
    took = []
    lock = threading.Lock()
    cookies = json.load(open(COOKIES)) if kind == "login" else [None] * workers
    def work(n):
        cookie = cookies[n]
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            began = time.monotonic()
            try:
                if kind == "login":
                    answer = exchange(SERVER, "10.77.2.1", (f"GET /test/who HTTP/1.0\r\nHost: {SERVER}:2381\r\n"
                                                            f"Cookie: {cookie}\r\n\r\n").encode())
                    code = status(answer)
                    if code == "200" and b"\r\n\r\nadministrator administrator " not in answer:
                        code = "not logged in"
                    cookie = cookie_of(answer) or cookie
                else:
                    code = status(exchange("127.0.0.1", None, b"GET /test/hello.txt HTTP/1.0\r\n\r\n"))
                if code == "none":
                    code = "closed unanswered"
            except (OSError, ssl.SSLError) as error:
                code = "closed " + type(error).__name__
            with lock:
                codes[code] = codes.get(code, 0) + 1
                took.append(time.monotonic() - began)
        cookies[n] = cookie
    threads = [threading.Thread(target=work, args=(n,)) for n in range(workers)]
    for t in threads: t.start()
    for t in threads: t.join()
    if kind == "login":
        json.dump(cookies, open(COOKIES, "w"))
    took.sort()
    print(json.dumps({"rate": codes.get("200", 0) / seconds, "codes": codes,
                      "median": round(took[len(took) // 2], 3) if took else None,
                      "slowest": round(took[-1], 3) if took else None}))

HALF_HELLO = b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"

# What an attack did: connections opened (their first bytes sent), from
# how many of its connections, opens that failed, answers the server gave,
# and connection-seconds held (for the mean held at once).
tally = {"opened": 0, "connections": set(), "open failures": 0, "answered": 0, "held seconds": 0.0,
         "bursts": []}

async def hold(ident, source, port, tls, first, step, pause, stop):
    while not stop.is_set():
        opened_at = None
        writer = None
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection(
                SERVER, port, ssl=context if tls else None, local_addr=(source, 0)), 30)
            writer.write(first)
            await writer.drain()
            opened_at = time.monotonic()
            tally["opened"] += 1
            tally["connections"].add(ident)
            while not stop.is_set():
                try:
                    if await asyncio.wait_for(reader.read(4096), timeout=pause):
                        tally["answered"] += 1
                        break  # answered (refused): open again
                    break      # ended by the server
                except asyncio.TimeoutError:
                    writer.write(step)
                    await writer.drain()
        except (OSError, ssl.SSLError, asyncio.TimeoutError):
            if opened_at is None:
                tally["open failures"] += 1
        finally:
            if opened_at is not None:
                tally["held seconds"] += time.monotonic() - opened_at
            if writer is not None:
                writer.close()
        await asyncio.sleep(1)

async def burst(stop):
    while not stop.is_set():
        opened = []
        async def one(source):
            try:
                reader, writer = await asyncio.open_connection(SERVER, 2381, local_addr=(source, 0))
                writer.write(HALF_HELLO)
                await writer.drain()
                opened.append(writer)
            except OSError:
                tally["open failures"] += 1
        await asyncio.gather(*(one(f"10.77.1.{a}") for a in range(1, 201) for _ in range(10)))
        tally["bursts"].append(len(opened))
        tally["opened"] += len(opened)
        try:
            await asyncio.wait_for(stop.wait(), 10)
        except asyncio.TimeoutError:
            pass
        for writer in opened:
            writer.close()

def recorded_hello():
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    client = context.wrap_bio(incoming, outgoing)
    try:
        client.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()

async def hellos(stop, sources):
    hello = recorded_hello()
    while not stop.is_set():
        opened = []
        async def one(source):
            try:
                reader, writer = await asyncio.open_connection(SERVER, 2381, local_addr=(source, 0))
                opened.append(writer)
            except OSError:
                tally["open failures"] += 1
        await asyncio.gather(*(one(source) for source in sources))
        for writer in opened:
            writer.write(hello)
        await asyncio.gather(*(writer.drain() for writer in opened), return_exceptions=True)
        tally["bursts"].append(len(opened))
        tally["opened"] += len(opened)
        try:
            await asyncio.wait_for(stop.wait(), 5)
        except asyncio.TimeoutError:
            pass
        for writer in opened:
            writer.close()

# A sustained flood: `first` hellos at once, then `per_second` more every
# second, from the sources in turn, each connection closed 6 s after it was
# opened.
async def sustained(stop, sources, first, per_second):
    hello = recorded_hello()
    opened = collections.deque()  # (when it is closed, writer)
    turn = 0
    async def one(source):
        try:
            reader, writer = await asyncio.open_connection(SERVER, 2381, local_addr=(source, 0))
            writer.write(hello)
            opened.append((time.monotonic() + 6, writer))
            tally["opened"] += 1
        except OSError:
            tally["open failures"] += 1
    async def wave(count):
        nonlocal turn
        chosen = [sources[(turn + k) % len(sources)] for k in range(count)]
        turn += count
        await asyncio.gather(*(one(source) for source in chosen))
    await wave(first)
    tally["bursts"].append(tally["opened"])
    started = time.monotonic()
    while not stop.is_set():
        tick = time.monotonic()
        while opened and opened[0][0] <= tick:
            opened.popleft()[1].close()
        await wave(per_second)
        try:
            await asyncio.wait_for(stop.wait(), max(0.0, 1.0 - (time.monotonic() - tick)))
        except asyncio.TimeoutError:
            pass
    tally["per second"] = round((tally["opened"] - tally["bursts"][0]) / max(time.monotonic() - started, 1.0), 1)
    for _, writer in opened:
        writer.close()

async def attack(kind):
    stop = asyncio.Event()
    asyncio.get_running_loop().add_reader(sys.stdin.fileno(), stop.set)
    sources = [f"10.77.1.{a}" for a in range(1, 25)]
    started = time.monotonic()
    if kind == "burst":
        await burst(stop)
    elif kind == "hellos1":
        await hellos(stop, ["10.77.1.1"] * 4000)
    elif kind == "hellos100":
        await hellos(stop, [f"10.77.1.{a}" for a in range(1, 101) for _ in range(40)])
    elif kind == "hellos4":
        await hellos(stop, [f"10.77.{n}.{a}" for n in range(4, 8) for a in range(1, 255) for _ in range(12)])
    elif kind == "hellos256":
        await hellos(stop, [f"10.100.{n}.{a}" for n in range(256) for a in range(1, 5) for _ in range(12)])
    elif kind == "hellos4096":
        await hellos(stop, [f"10.{100 + n // 256}.{n % 256}.1" for n in range(4096) for _ in range(3)])
    elif kind == "flood1":
        await sustained(stop, [f"10.77.4.{a}" for a in range(1, 255)], 8000, 600)
    elif kind == "flood4":
        await sustained(stop, [f"10.77.{n}.{a}" for a in range(1, 255) for n in range(4, 8)], 12000, 800)
    elif kind == "flood256":
        await sustained(stop, [f"10.100.{n}.{a}" for a in range(1, 5) for n in range(256)], 12000, 800)
    elif kind == "flood4096":
        await sustained(stop, [f"10.{100 + n // 256}.{n % 256}.1" for n in range(4096)], 12000, 800)
    else:
        tasks = []
        for n, source in enumerate(sources):
            for k in range(16):
                ident = (n, k)
                if kind == "slowloris":
                    tls = k % 2 == 0
                    tasks.append(hold(ident, source, 2381 if tls else 2301, tls,
                                      b"GET /test/hello.txt HTTP/1.1\r\nHost: x\r\n", b"X", 5, stop))
                elif kind == "slowbody":
                    tasks.append(hold(ident, source, 2381, True,
                                      b"POST /test/post HTTP/1.0\r\nContent-Length: 100000\r\n\r\nu", b"u", 5, stop))
                else:
                    raise SystemExit(f"unknown attack {kind}")
        await asyncio.gather(*tasks)
    seconds = time.monotonic() - started
    if kind == "burst" or kind.startswith("hellos") or kind.startswith("flood"):
        done = {k: tally[k] for k in ("opened", "open failures", "bursts", "per second") if k in tally}
    else:
        done = {"opened": tally["opened"], "connections": len(tally["connections"]),
                "open failures": tally["open failures"], "answered": tally["answered"],
                "held at once": round(tally["held seconds"] / seconds, 1)}
    done["seconds"] = round(seconds, 1)
    print(json.dumps(done))

if sys.argv[1] == "login":
    json.dump([login("10.77.2.1") for _ in range(4)], open(COOKIES, "w"))
elif sys.argv[1] == "measure":
    measure(sys.argv[2], float(sys.argv[3]))
else:
    asyncio.run(attack(sys.argv[2]))
PY

server_ticks() {  # user and system clock ticks of the server so far
  awk '{print $14 + $15}' "/proc/$server_pid/stat"
}

run_measure() {  # seconds: both clients at once, each as JSON, then the server's CPU
  local ticks_before started
  ticks_before=$(server_ticks)
  started=$(date +%s.%N)
  python3 "$work/clients.py" measure local "$1" "$work/cookies.json" > "$work/local.json" &
  local local_pid=$!
  ip netns exec floodclients python3 "$work/clients.py" measure login "$1" "$work/cookies.json" > "$work/login.json"
  wait "$local_pid"
  local cpu
  cpu=$(python3 -c "import os, sys; print(round((int(sys.argv[2]) - int(sys.argv[1])) / os.sysconf('SC_CLK_TCK') / (float(sys.argv[4]) - float(sys.argv[3])), 2))" \
    "$ticks_before" "$(server_ticks)" "$started" "$(date +%s.%N)")
  echo "$(cat "$work/local.json") $(cat "$work/login.json") {\"server cpu\": $cpu}"
}

# Each attack is measured between two runs without one of its own (the
# second also shows that the server recovered), so that a machine whose
# speed drifts compares like with like; the first is made after a pause in
# which the previous attack's connections have ended (the idle time-out).
ip netns exec floodclients python3 "$work/clients.py" login "$work/cookies.json"
results="$work/results"
: > "$results"
for kind in $attacks; do
  sleep 8
  echo "quiet $(run_measure "$seconds")" | tee -a "$results"
  mkfifo "$work/stop-$kind"
  ip netns exec floodclients python3 "$work/clients.py" attack "$kind" "$work/cookies.json" \
    < "$work/stop-$kind" > "$work/attack-$kind.json" &
  attacker=$!
  exec 9> "$work/stop-$kind"
  sleep 5  # the attack is under way
  measured=$(run_measure "$seconds")
  echo stop >&9
  exec 9>&-
  if ! wait "$attacker"; then
    echo "the $kind attacker failed; no ratio for it" >&2
    exit 1
  fi
  echo "$kind $measured $(cat "$work/attack-$kind.json")" | tee -a "$results"
  sleep 2
  echo "after $(run_measure "$seconds")" | tee -a "$results"
done

python3 - "$results" <<'PY'
import json, sys
rows = []
for line in open(sys.argv[1]):
    name, rest = line.split(" ", 1)
    decoder, parts, at = json.JSONDecoder(), [], 0
    rest = rest.strip()
    while at < len(rest):
        value, end = decoder.raw_decode(rest, at)
        parts.append(value)
        at = end
        while at < len(rest) and rest[at] == " ":
            at += 1
    rows.append((name, parts))
def shortfall(name, did):
    """Why the attack did not take effect, or None."""
    if name == "burst" or name.startswith("hellos") or name.startswith("flood"):
        size = {"burst": 2000, "hellos1": 4000, "hellos100": 4000, "hellos4": 12192, "hellos256": 12288,
                "hellos4096": 12288, "flood1": 8000, "flood4": 12000, "flood256": 12000, "flood4096": 12000}[name]
        if not did["bursts"]:
            return "no burst"
        if min(did["bursts"]) < 0.9 * size:
            return f"a burst opened only {min(did['bursts'])} of {size}"
        rate = {"flood1": 600}.get(name, 800)
        if name.startswith("flood") and did.get("per second", 0) < 0.8 * rate:
            return f"only {did.get('per second')} new hellos a second of {rate}"
        return None
    if did["connections"] < 0.9 * 384:
        return f"only {did['connections']} of 384 connections ever opened"
    if did["opened"] < 384:
        return f"only {did['opened']} connections opened"
    if name == "slowloris" and did["held at once"] < 192:
        return f"only {did['held at once']} held at once"
    return None

# The ratio an attack is to keep its clients at (None: measured only).
goals = {"hellos1": 0.85, "hellos256": 0.3, "flood256": 0.3, "hellos4096": None, "flood4096": None}
failed = False
for n, (name, parts) in enumerate(rows):
    local, login, cpu = parts[0], parts[1], parts[2]["server cpu"]
    goal = goals.get(name, 0.8)
    attacked = name not in ("quiet", "after")
    if attacked:
        # The quiet run just before is the measure; the one just after
        # shows a fall that outlasts the attack.
        before, after = rows[n - 1][1][:2], rows[n + 1][1][:2]
        did = parts[3]
        why = shortfall(name, did)
        print(f"{name:10} attack: " + ", ".join(f"{k} {v}" for k, v in did.items()))
        if why:
            print(f"{name:10} attack did not take effect ({why}): no ratio")
            failed = True
            continue
    words = []
    for k, (label, got) in enumerate((("local", local), ("logged-in", login))):
        others = {c: v for c, v in got["codes"].items() if c != "200"}
        closed = sum(v for c, v in others.items() if c.startswith("closed"))
        ratios = ""
        if attacked:
            ratio = got["rate"] / before[k]["rate"] if before[k]["rate"] else 0.0
            later = after[k]["rate"] / before[k]["rate"] if before[k]["rate"] else 0.0
            ratios = f" ratio {ratio:.2f}, after it {later:.2f}" + (f" (goal {goal})" if goal else " (measured)")
            failed |= goal is not None and min(ratio, later) < goal
        words.append(f"{label} {got['rate']:.1f}/s{ratios}, median {got['median']} s, slowest {got['slowest']} s, "
                     f"closed {closed}, other answers {others or 'none'}")
        failed |= bool(others)
    print(f"{name:10} " + "; ".join(words) + f"; server CPU {cpu} s/s")
print("goal: each ratio (to the attack's own quiet run before it) and the run after it at least the attack's goal,",
      "no connection closed and no answer other than 200:",
      "missed" if failed else "met")
sys.exit(1 if failed else 0)
PY
