#!/bin/sh
# The memory tests' suite beside memtester (Debian package "memtester"), on
# one core (the last of the caller's: taskset -c 3 memory_suite.sh) and the
# same amount of memory: memory_suite [MiB] first (each
# test beside a raw loop doing the same sweeps; exits 1 when a goal it
# prints is not met), then one loop of memtester over as much memory.
#   memory_suite.sh [build] [MiB]     (MiB default 1024)
# Run from the source tree (bench/memory_suite.sh) it takes the programs of
# the bench build, build-bench beside bench/ unless a build directory is
# given; run as the copy in a build's bench/, those of that build.
here=$(cd "$(dirname "$0")" && pwd)
if [ -x "$here/memory_suite" ]; then
    build=$here/..
else
    build=$here/../build-bench
fi
if [ -n "$1" ] && [ -d "$1" ]; then
    build=$1
    shift
fi
mib=${1:-1024}
build=$(cd "$build" 2>/dev/null && pwd) || {
    echo "no bench build at $build (cmake -S . -B build-bench ... as in README.md)" >&2
    exit 2
}
suite=$build/bench/memory_suite
if [ ! -x "$suite" ]; then
    echo "$suite is not built (cmake --build $build)" >&2
    exit 2
fi
cpu=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1)
cpu=${cpu#*-}
# From the build's program directory, where the component finds the
# translator's library ("./libtextxml.so") as in an installed one.
(cd "$build/bin" && taskset -c "$cpu" "$suite" "$mib")
status=$?
if command -v memtester >/dev/null 2>&1; then
    start=$(date +%s.%N)
    taskset -c "$cpu" memtester "${mib}M" 1 >/dev/null
    end=$(date +%s.%N)
    echo "memtester          $(echo "$end - $start" | bc) s"
else
    echo "memtester is not installed (apt-get install memtester)"
fi
exit $status
