#!/usr/bin/env bash
# The stress component's passes next to stress-ng (Debian package
# "stress-ng") on the same work, with 1 and nproc workers, 10 s each, one
# run; figures per worker. Not run by CI or ctest. Build first:
#
#   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSENTRID_TESTS=OFF
#   cmake --build build-bench --target stress_passes
#   bench/stress_passes.sh build-bench [seconds]
#
# memory:   the fill-and-compare pass at 1 MiB and at 4096 bytes, bytes
#           written and checked per second, against --vm W --vm-keep
#           --vm-method zero-one with --vm-bytes W x size (one vm bogo op is
#           32 KiB written and checked);
# mesi:     the cache pass (two 4 KiB buffers), bytes filled plus checked,
#           against the same stressor at 8 KiB a worker (64 KiB per op);
# database: the database pass at 1 MiB, one worker, bytes written plus read,
#           against --hdd 1 --hdd-bytes 1M --hdd-write-size 1k --hdd-opts
#           wr-rnd,rd-rnd (its combined read/write rate), once with the
#           pass's rand() per byte and once with a constant byte source.
set -euo pipefail
build=${1:-build-bench}
seconds=${2:-10}
ours="$build/bench/stress_passes"
[ -x "$ours" ] || { echo "build the target stress_passes first" >&2; exit 2; }
command -v stress-ng >/dev/null || { echo "needs stress-ng (apt-get install stress-ng)" >&2; exit 2; }
work=$(mktemp -d /tmp/stress-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

ours_rate() { (cd "$work" && "$OLDPWD/$ours" "$@" 2>/dev/null) | sed -n 's/.*bytes_per_second_per_worker=//p'; }
# bogo ops per second (real time) of a stressor, summed over its workers.
ng_bogo() {
  local name=$1; shift
  stress-ng "$@" -t "${seconds}s" --metrics-brief --temp-path "$work" 2>&1 |
    awk -v s="$name" '$2 == "metrc:" && $4 == s && $5 ~ /^[0-9]+$/ {print $9}' | tail -1
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

for workers in 1 "$cores"; do
  for size in 1048576 4096; do
    a=$(ours_rate memory "$size" "$workers" "$seconds")
    bogo=$(ng_bogo vm --vm "$workers" --vm-keep --vm-method zero-one --vm-bytes $((workers * size)))
    b=$(awk -v o="$bogo" -v w="$workers" 'BEGIN { printf "%.0f", o * 32768 / w }')
    printf 'memory   %7d B  %2d workers  ours %14s B/s  stress-ng %14s B/s  ratio %s\n' "$size" "$workers" "$a" "$b" "$(ratio "$a" "$b")"
  done
  a=$(ours_rate mesi "$workers" "$seconds")
  bogo=$(ng_bogo vm --vm "$workers" --vm-keep --vm-method zero-one --vm-bytes $((workers * 8192)))
  b=$(awk -v o="$bogo" -v w="$workers" 'BEGIN { printf "%.0f", o * 65536 / w }')
  printf 'mesi     %7s    %2d workers  ours %14s B/s  stress-ng %14s B/s  ratio %s\n' "8 KiB" "$workers" "$a" "$b" "$(ratio "$a" "$b")"
done

# The hdd stressor's combined read/write rate (MB/s), in bytes per second.
hdd=$(stress-ng --hdd 1 --hdd-bytes 1M --hdd-write-size 1k --hdd-opts wr-rnd,rd-rnd -t "${seconds}s" \
        --metrics --temp-path "$work" 2>&1 | awk '/MB\/sec read\/write combined rate/ {printf "%.0f", $5 * 1000000}')
for source in draws constant; do
  extra=()
  [ "$source" = constant ] && extra=(constant)
  a=$(ours_rate database 1048576 1 "$seconds" "${extra[@]}")
  printf 'database 1 MiB 1 worker (%s)  ours %14s B/s  stress-ng %14s B/s  ratio %s\n' "$source" "$a" "$hdd" "$(ratio "$a" "$hdd")"
done
