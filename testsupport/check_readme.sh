#!/usr/bin/env bash
# Checks the README's commands and paths against the running product, as a
# user of this checkout would meet them: starts ./run.sh in private PID,
# mount and network namespaces (only loopback; needs root or user
# namespaces), then runs the README's command lines with run/sentrid, looks
# for its paths and pages, and ends the server twice: once with Ctrl-C and
# once by its death (the storage controllers must go with it each time).
# Each check prints "ok" or "FAILED" and the script exits 1 when any failed.
#
#   testsupport/check_readme.sh [SECONDS]
#
# SECONDS (default 3600) bounds the wait for ./run.sh, which builds first.
set -uo pipefail
cd "$(dirname "$0")/.."
limit=${1:-3600}

if [ -z "${CHECK_README_INSIDE:-}" ]; then
  exec unshare -p -f --mount-proc -n env CHECK_README_INSIDE=1 bash -c 'ip link set lo up && exec "$0" "$1"' "$0" "$limit"
fi

failures=0
check() {
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    echo "ok      $what"
  else
    echo "FAILED  $what"
    failures=$((failures + 1))
  fi
}

# Job control: ./run.sh and its children get a process group of their own,
# which a Ctrl-C at a terminal reaches whole (kill -INT -- -group).
set -m
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
runlog=$scratch/run.out

# ./run.sh, with a small trace so that the rotation is seen; its pid.
start_server() {
  RUN_TRACE_KB=64 ./run.sh >"$runlog" 2>&1 &
  runsh=$!
  local waited=0
  until grep -q "sentrid's web server runs" "$runlog"; do
    if ! kill -0 "$runsh" 2>/dev/null || [ "$waited" -ge "$limit" ]; then
      echo "FAILED  ./run.sh did not start the server:"
      tail -n 30 "$runlog"
      exit 1
    fi
    sleep 2
    waited=$((waited + 2))
  done
}

# The pids of the storage controller simulators of this namespace.
simulators() {
  local dir
  for dir in /proc/[0-9]*; do
    [ "$(readlink "$dir/exe" 2>/dev/null)" = "$PWD/run/bin/kpdsim" ] && echo "${dir#/proc/}"
  done
}

page() { curl -ks --max-time 30 "https://localhost:2381$1"; }
page_status() { curl -ks --max-time 30 -o /dev/null -w '%{http_code}' "$1"; }

start_server

# Getting started: the addresses, the certificate, the storage controllers.
check "https://localhost:2381/diagnostics/ answers" test "$(page_status https://localhost:2381/diagnostics/)" = 200
check "https://localhost:2381/ leads there" test "$(page_status https://localhost:2381/)" != 000
check "http://localhost:2301/ leads there" test "$(page_status http://localhost:2301/)" != 000
check "the certificate run/root/var/spool/tresko/wbem/cert.pem" test -s run/root/var/spool/tresko/wbem/cert.pem
for n in 0 1 2 3; do
  check "a storage controller on run/root/dev/ttyS$n" test -L "run/root/dev/ttyS$n"
done
check "four storage controller simulators run" test "$(simulators | wc -l)" = 4

# The Interactive mode runs the controllers' operator tests before their
# download test: a firmware test on a controller that has not been sent the
# firmware in this run passes.
# The page shows the engine's reply as text: its markup escaped.
engine() {
  curl -ks --max-time 30 -H "Origin: https://127.0.0.1:2381" --data-urlencode "xmlCommand=$1" \
    https://127.0.0.1:2381/diagnostics/passthru.htm |
    sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e "s/&#39;/'/g" -e 's/&amp;/\&/g'
}
firmware_test_passes() {
  local status
  engine "<diagRun caption='check'><runTest component='libcheckbay.so' device='commPort1' test='KpdInitI2CDevicesTest'/></diagRun>" >/dev/null
  for _ in $(seq 120); do
    status=$(engine "<diagJobStatus/>" | grep '<testResult [^>]*test="KpdInitI2CDevicesTest"')
    [ -n "$status" ] && break
    sleep 1
  done
  grep -q 'currentState="passed"' <<<"$status"
}
check "a storage controller runs its diagnostic firmware before any download" firmware_test_passes

# Using it: the Log tab and the event log.
logmenu=$(page /diagnostics/logmenu.htm)
check "the Log tab lists the Test Log" grep -q "Test Log" <<<"$logmenu"
check "the Log tab lists the Error Log" grep -q "Error Log" <<<"$logmenu"
check "the Log tab lists the management log as \"Jarvel Log\"" grep -q "Jarvel Log" <<<"$logmenu"
check "the Log tab has no event log" bash -c 'test -n "$1" && ! grep -qi "event log" <<<"$1"' _ "$logmenu"
check "the event log at /diagnostics/eventlog.html" test "$(page_status https://localhost:2381/diagnostics/eventlog.html)" = 200
check "its data run/bin/html/diagnostics/eventlog.js" test -f run/bin/html/diagnostics/eventlog.js
check "no page turns on advanced mode" bash -c 'test -d run/bin/html/diagnostics && ! grep -rl "advancedMode" run/bin/html/diagnostics --include=*.frm'

# The command lines of the README, from another directory.
work=$scratch/work
mkdir -p "$work" "$scratch/bin"
sentrid=$PWD/run/sentrid
check "run/sentrid -rq exits 0" bash -c 'cd "$1" && "$2" -rq -o quick.xml' _ "$work" "$sentrid"
check "run/sentrid -rc exits 0" bash -c 'cd "$1" && "$2" -rc -o complete.xml' _ "$work" "$sentrid"
check "-rq leaves out the storage tests" bash -c 'test -s "$1/quick.xml" && test -s "$1/complete.xml" && ! grep -q kpdfwTest "$1/quick.xml" "$1/complete.xml"' _ "$work"
check "-rq runs the Process device's CMOS byte test" grep -q CmosByteVerificationTest "$work/quick.xml"
check "run/sentrid -t writes the survey" bash -c '"$1" -t | grep -q "<"' _ "$sentrid"
check "run/sentrid -o now.xml" bash -c 'cd "$1" && "$2" -o old.xml && "$2" -o now.xml && test -s now.xml' _ "$work" "$sentrid"
check "run/sentrid -c old.xml new.xml" bash -c 'cd "$1" && "$2" -c old.xml now.xml -o compare.xml && grep -q compareFile2 compare.xml' _ "$work" "$sentrid"
check "run/sentrid -h" bash -c '"$1" -h | grep -q "Schedule automatic execution"' _ "$sentrid"
# Without -t or -o a job prints nothing: its result is a new file of
# run/bin named after the job and the time.
dated_results() { find run/bin -maxdepth 1 -name "$1*.xml" | sort; }
prints_nothing_into_a_new_file() {
  local name=$1 before printed
  shift
  before=$(dated_results "$name")
  printed=$(cd "$work" && "$sentrid" "$@") && test -z "$printed" && test "$(dated_results "$name")" != "$before"
}
check "run/sentrid -rq prints nothing, writes run/bin/quicktest<time>.xml" prints_nothing_into_a_new_file quicktest -rq
check "run/sentrid -c old.xml new.xml prints nothing, writes run/bin/compare<time>.xml" \
  prints_nothing_into_a_new_file compare -c old.xml now.xml
check "run/sentrid prints nothing, writes run/bin/survey<time>.xml beside the server's" \
  prints_nothing_into_a_new_file survey -v 1
# Schedules, with a crontab program of our own first in PATH.
cat >"$scratch/bin/crontab" <<EOF
#!/bin/sh
# crontab [-u USER] -l | crontab [-u USER] -: the table in $scratch/crontab.
for last in "\$@"; do :; done
if [ "\$last" = -l ]; then
  cat "$scratch/crontab" 2>/dev/null
else
  cat >"$scratch/crontab"
fi
EOF
chmod +x "$scratch/bin/crontab"
: >"$scratch/crontab"
export PATH="$scratch/bin:$PATH"
check "run/sentrid -rq -s \"0023***\" schedules a quick test" bash -c '"$1" -rq -s "0023***" && grep -E "^0+ 23 .*sentrid.* -rq" "$2"' _ "$sentrid" "$scratch/crontab"
check "run/sentrid -u removes it" bash -c '"$1" -u && ! grep -q sentrid "$2"' _ "$sentrid" "$scratch/crontab"
check "-s without -rq or -rc schedules a survey" bash -c '"$1" -s "0023***" && grep sentrid "$2" | grep -vq -- "-r[qc]"' _ "$sentrid" "$scratch/crontab"
"$sentrid" -u >/dev/null 2>&1

# The paths of the table.
check "run/bin/DIAG.BIN" test -s run/bin/DIAG.BIN
check "run/machine-state/" test -d run/machine-state
check "run/trace.log" test -f run/trace.log
check "run/trace.log stays within RUN_TRACE_KB" bash -c 'test "$(stat -c %s run/trace.log)" -le $((64 * 1024 + 65536))'

# Ctrl-C stops the server and the controllers.
kill -INT -- "-$runsh"
wait "$runsh"
status=$?
check "Ctrl-C: ./run.sh exits 0" test "$status" = 0
check "Ctrl-C: the storage controllers stopped" test -z "$(simulators)"
check "Ctrl-C: their links are gone" bash -c '! ls run/root/dev/ttyS* 2>/dev/null | grep -q .'

# The server's death ends ./run.sh with the end of this run's trace.
start_server
server=$(sed -n 's/.*runs (pid \([0-9]*\)).*/\1/p' "$runlog")
kill -KILL "$server"
wait "$runsh"
status=$?
check "server death: ./run.sh exits non-zero" test "$status" != 0
check "server death: it shows the end of the trace" grep -q "The end of its trace" "$runlog"
check "server death: no error-log listing in what it shows" bash -c '! sed -n "/The end of its trace/,\$p" "$1" | grep -qx "ErrorRecord"' _ "$runlog"
check "server death: the storage controllers stopped" test -z "$(simulators)"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "every check passed"
