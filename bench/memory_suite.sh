#!/bin/sh
# The memory tests' suite beside memtester (Debian package "memtester"), on
# one core and the same amount of memory: memory_suite [MiB] first, then one
# loop of memtester over as much memory.
#   memory_suite.sh [MiB]     (default 1024)
mib=${1:-1024}
here=$(dirname "$0")
cpu=$(awk '/^processor/ {n = $3} END {print n}' /proc/cpuinfo)
taskset -c "$cpu" "$here/memory_suite" "$mib"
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
