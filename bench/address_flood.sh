#!/usr/bin/env bash
# Requests from one client address while another floods the server with
# slow clients. Not run by CI or ctest (a benchmark, not a test). Needs
# python3 and curl, and the benchmark server:
#
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSENTRID_TESTS=OFF
#   cmake --build build-bench --target wexo_bench_server
#   unshare -n bash -c 'ip link set lo up; bench/address_flood.sh build-bench [seconds]'
#
# The server runs as the master on the fixed ports 2301 and 2381: run it in a
# private network namespace as above (loopback only; the clients use the
# loopback addresses 127.0.0.2 and 127.0.0.3, which need no set-up).
#
# A client at 127.0.0.3 asks for a small file over TLS (a new connection per
# request, four at once) for the given seconds (default 20), first alone,
# then while 127.0.0.2 holds 80 connections posting a login form one body
# byte every 20 s and 300 connections sending a request head one byte every
# 10 s, each opened again at its next step once the server has ended it. The closing
# line gives both rates and their ratio; the exit status is 1 when the ratio
# is below 0.8.
set -euo pipefail
build=${1:-build-bench}
seconds=${2:-20}
server="$build/bench/wexo_bench_server"
[ -x "$server" ] || { echo "build the target wexo_bench_server first" >&2; exit 2; }
command -v python3 >/dev/null && command -v curl >/dev/null || { echo "needs python3 and curl" >&2; exit 2; }

work=$(mktemp -d /tmp/wexo-flood.XXXXXX)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/base" "$work/files"
echo "hello, world" > "$work/files/hello.txt"
"$server" "$work/base" "$work/files" > "$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
grep -q "ready port 2301" "$work/server.out" || { echo "server did not start as master:"; cat "$work/server.out"; exit 1; }
for _ in $(seq 1 100); do curl -sk -o /dev/null https://127.0.0.1:2381/ && break; sleep 0.1; done

python3 - "$seconds" <<'PY'
import asyncio, multiprocessing, socket, ssl, sys, threading, time

seconds = float(sys.argv[1])
host, port = "127.0.0.1", 2381
context = ssl.create_default_context()
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE

def fetch(source):
    with socket.create_connection((host, port), timeout=10, source_address=(source, 0)) as raw:
        with context.wrap_socket(raw) as tls:
            tls.sendall(b"GET /test/hello.txt HTTP/1.0\r\n\r\n")
            answer = b""
            while True:
                chunk = tls.recv(4096)
                if not chunk:
                    break
                answer += chunk
    return answer.startswith(b"HTTP/1.0 200") or answer.startswith(b"HTTP/1.1 200")

def rate(source, workers=4):
    counts = {"ok": 0, "other": 0}
    lock = threading.Lock()
    end = time.monotonic() + seconds
    def work():
        while time.monotonic() < end:
            try:
                ok = fetch(source)
            except OSError:
                ok = False
            with lock:
                counts["ok" if ok else "other"] += 1
    threads = [threading.Thread(target=work) for _ in range(workers)]
    for t in threads: t.start()
    for t in threads: t.join()
    return counts["ok"] / seconds, counts["other"]

async def slow_client(head, step, pause, stats, stop):
    while not stop.is_set():
        try:
            reader, writer = await asyncio.open_connection(host, port, ssl=context, local_addr=("127.0.0.2", 0))
            stats["opened"] += 1
            writer.write(head)
            await writer.drain()
            while not stop.is_set():
                try:
                    data = await asyncio.wait_for(reader.read(4096), timeout=pause)
                    if not data:
                        break
                    stats["answered"] += 1
                    break
                except asyncio.TimeoutError:
                    writer.write(step)
                    await writer.drain()
            writer.close()
        except (OSError, ssl.SSLError, asyncio.TimeoutError):
            stats["failed"] += 1
        # Opened again at its next step, as a slowloris client does.
        await asyncio.sleep(pause)

def attack(stop_flag, started, results):
    stats = {"opened": 0, "answered": 0, "failed": 0}
    async def main():
        stop = asyncio.Event()
        body = b"POST /Proxy/SSLLogin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\nu"
        head = b"GET /test/hello.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        tasks = [asyncio.create_task(slow_client(body, b"u", 20, stats, stop)) for _ in range(80)]
        tasks += [asyncio.create_task(slow_client(head, b"X", 10, stats, stop)) for _ in range(300)]
        started.set()
        while not stop_flag.is_set():
            await asyncio.sleep(0.2)
        stop.set()
        for t in tasks: t.cancel()
        await asyncio.gather(*tasks, return_exceptions=True)
    asyncio.run(main())
    results.put(stats)

alone, alone_failed = rate("127.0.0.3")
# The slow clients run in a process of their own, so that they do not
# take the measuring threads' turns.
stop_flag, started, results = multiprocessing.Event(), multiprocessing.Event(), multiprocessing.Queue()
attacker = multiprocessing.Process(target=attack, args=(stop_flag, started, results))
attacker.start()
started.wait()
time.sleep(5)   # the slow connections are all open and under way
flooded, flooded_failed = rate("127.0.0.3")
stop_flag.set()
stats = results.get()
attacker.join()
ratio = flooded / alone if alone else 0.0
print(f"alone: {alone:.1f} requests/s ({alone_failed} failed); with 80 slow-body and 300 slowloris "
      f"connections from another address: {flooded:.1f} requests/s ({flooded_failed} failed); "
      f"slow connections opened {stats['opened']}, answered {stats['answered']}, failed {stats['failed']}")
print(f"ratio {ratio:.2f} (goal: at least 0.8)")
sys.exit(0 if ratio >= 0.8 else 1)
PY
