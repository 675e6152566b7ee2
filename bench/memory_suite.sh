#!/bin/sh
# The memory tests' suite beside memtester (Debian package "memtester"), on
# one core (the last of the caller's: taskset -c 3 memory_suite.sh) and the
# same amount of memory: memory_suite [MiB] first (each
# test beside a raw loop doing the same sweeps; exits 1 when a goal it
# prints is not met), then one loop of memtester over as much memory.
#   memory_suite.sh [MiB]     (default 1024)
mib=${1:-1024}
here=$(cd "$(dirname "$0")" && pwd)
cpu=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1)
cpu=${cpu#*-}
# From the build's program directory, where the component finds the
# translator's library ("./libtextxml.so") as in an installed one.
(cd "$here/../bin" && taskset -c "$cpu" "$here/memory_suite" "$mib")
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
