#!/usr/bin/env bash
# Runs sentrid's web server in the foreground on the default machine profile
# (Debian 12): installs what is missing, builds what running needs (Release,
# in $RUN_BUILD_DIR, default build-run/), installs the program into run/bin/
# of this checkout (the program's directory: its logs, saved surveys,
# scripts and settings are written there, and a second run keeps them),
# writes run/sentrid (the program with the settings this script runs it
# with, for the command line of another terminal), starts "run/sentrid -w
# now" with its trace in run/trace.log, waits until HTTPS answers and prints
# the address of the pages. Before the server it starts the simulated storage
# controller (kpdsim) on each serial line of the profile's driver list, at
# run/root/dev/ttyS<n>; they stop with the server. The trace is kept to two
# files of at most RUN_TRACE_KB (default 4096) KB each: run/trace.log and the
# one before it, run/trace.log.1. Ctrl-C stops the server.
set -euo pipefail
cd "$(dirname "$0")"
checkout=$(pwd)
run="$checkout/run"
bin="$run/bin"
trace="$run/trace.log"
address=https://localhost:2381/diagnostics/
answer_limit=${RUN_ANSWER_SECONDS:-120}
trace_limit=$((${RUN_TRACE_KB:-4096} * 1024))

# The web servers of this user that the program itself would find (see
# DaemonProcesses.cpp): processes of this effective user whose argument 0
# names "sentrid" and that have an argument "-w". One "pid" per line.
running_servers() {
  local dir pid key effective rest argv
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" != "$$" ] || continue
    effective=
    while read -r key _ effective rest; do
      [ "$key" = "Uid:" ] && break
      effective=
    done 2>/dev/null <"$dir/status" || true
    [ "$effective" = "$EUID" ] || continue
    argv=()
    mapfile -d '' argv 2>/dev/null <"$dir/cmdline" || continue
    if [ ${#argv[@]} -lt 2 ] || [ "${argv[0]##*/}" != sentrid ]; then
      continue
    fi
    for key in "${argv[@]:1}"; do
      if [ "$key" = -w ]; then
        echo "$pid"
        break
      fi
    done
  done
}

# A server of this user already running (another checkout, or a daemon):
# this one would not start. Says where it runs and how to stop it.
refuse_if_running() {
  local pids pid program
  pids=$(running_servers | tr '\n' ' ')
  pids=${pids% }
  [ -n "$pids" ] || return 0
  echo "sentrid's web server already runs for this user; this one is not started:" >&2
  for pid in $pids; do
    program=$(readlink "/proc/$pid/exe" 2>/dev/null || echo "?")
    echo "  pid $pid: $program ($(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline"))" >&2
  done
  echo "Stop it first: Ctrl-C in the terminal that runs it, or kill $pids" >&2
  echo "(a daemon of run/sentrid -w also stops with run/sentrid -k of its own checkout)." >&2
  exit 1
}

# Single quotes for sh, so that a value comes back as it was.
sh_quote() {
  local q="'\\''"
  printf "'%s'" "${1//\'/$q}"
}

# A path with a ":" cannot be named in PATH and LD_LIBRARY_PATH, which the
# program's tools and stand-ins are found through (below).
case "$checkout" in
  *:*)
    echo "The checkout's path $checkout holds a \":\", which PATH and LD_LIBRARY_PATH take for a separator:" >&2
    echo "the program's stand-ins and tools could not be found. Move the checkout, or link it, to a path without one." >&2
    exit 1 ;;
esac

refuse_if_running

# shellcheck source=deps.sh
source ./deps.sh
install_missing_packages

build_dir=${RUN_BUILD_DIR:-build-run}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSENTRID_SANITIZE=OFF -DSENTRID_TESTS=OFF -DSENTRID_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$jobs"

# The install into run/bin: every file the build writes into its bin/ (the
# program, its libraries, components, catalogs, pages, tools and machine
# profiles) replaces the copy of an earlier run; the other files there (the
# demo page's document, which the page edits) are copied only when missing.
# What the program wrote into run/bin itself stays.
mkdir -p "$bin"
outputs=$(cd "$build_dir" && ninja -t targets all | sed -n 's|^bin/\([^:]*\): .*|\1|p' | sort -u)
present=$(cd "$build_dir/bin" && find . -type f -printf '%P\n' | sort)
install_files() {
  (cd "$build_dir/bin" && sed '/^$/d' | tr '\n' '\0' | xargs -0 -r cp -p --parents "$@" -t "$bin")
}
comm -12 <(echo "$present") <(echo "$outputs") | install_files --remove-destination
comm -23 <(echo "$present") <(echo "$outputs") | install_files -n

# The settings of the server, each kept when already set. The machine is
# named explicitly: as root the real SMBIOS table would otherwise be read.
SENTRID_MACHINE=${SENTRID_MACHINE:-$bin/machines/default}
SENTRID_STATE_DIR=${SENTRID_STATE_DIR:-$run/machine-state}
SENTRID_ROOT=${SENTRID_ROOT:-$run/root}
SENTRID_WEB_BASE=${SENTRID_WEB_BASE:-$SENTRID_ROOT/var/spool/tresko/wbem}
SENTRID_DEBUG_CONSOLE=${SENTRID_DEBUG_CONSOLE-}
# The profile's stand-ins: the memory-test driver answered in the process,
# and the outside programs the test components run by name. The libraries
# are named without their directory, which LD_LIBRARY_PATH gives: ld.so
# splits LD_PRELOAD at blanks, so a path with one could not stand there.
stand_ins="libovqhxkd_preload.so libkpdlines_preload.so"
preload="${stand_ins// /:}${LD_PRELOAD:+:$LD_PRELOAD}"
library_path="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
tools="$bin/tools"

# run/sentrid: the installed program with exactly these settings, so that
# the command line of any terminal reaches this server.
wrapper="$run/sentrid"
{
  echo '#!/bin/sh'
  echo '# sentrid with the settings ./run.sh runs its server with (written by'
  echo '# run.sh at each start; edit run.sh, not this file).'
  for name in SENTRID_MACHINE SENTRID_STATE_DIR SENTRID_ROOT SENTRID_WEB_BASE SENTRID_DEBUG_CONSOLE; do
    echo "$name=$(sh_quote "${!name}")"
  done
  echo "LD_PRELOAD=$(sh_quote "$preload")"
  echo "LD_LIBRARY_PATH=$(sh_quote "$library_path")"
  echo "PATH=$(sh_quote "$tools")\${PATH:+:\$PATH}"
  echo 'export SENTRID_MACHINE SENTRID_STATE_DIR SENTRID_ROOT SENTRID_WEB_BASE SENTRID_DEBUG_CONSOLE LD_PRELOAD LD_LIBRARY_PATH PATH'
  echo '# Without its stand-ins the program would test a simulated machine whose'
  echo '# driver and controller lines nobody answers: it is not started then.'
  echo 'loaded=$(cat /proc/self/maps 2>&1)'
  echo "for stand_in in $stand_ins; do"
  echo '  case $loaded in'
  echo '    */"$stand_in"*) ;;'
  echo '    *)'
  echo "      echo \"\$0: the stand-in \$stand_in was not loaded (LD_PRELOAD=\$LD_PRELOAD, LD_LIBRARY_PATH=\$LD_LIBRARY_PATH); sentrid is not started.\" >&2"
  echo '      printf "%s\n" "$loaded" | while IFS= read -r line; do case $line in *ld.so:*) echo "$line" ;; esac; done >&2'
  echo "      echo \"./run.sh installs them into the directory of the program.\" >&2"
  echo '      exit 1 ;;'
  echo '  esac'
  echo 'done'
  echo "exec $(sh_quote "$bin/sentrid") \"\$@\""
} >"$wrapper.new"
chmod 755 "$wrapper.new"
mv -f "$wrapper.new" "$wrapper"

# A first run gives this private instance local administrator access: a
# browser on this machine needs no login.
extra_ini="$SENTRID_WEB_BASE/homepage/tzkwexdx.ini"
if [ ! -e "$extra_ini" ]; then
  mkdir -p "$(dirname "$extra_ini")"
  printf '[WEXDConfiguration]\r\nLocalAccessEnabled=true\r\nLocalAccessType=Administrator\r\n' >"$extra_ini"
fi

# The wrapper refuses to start the program without its stand-ins: said
# here, on the terminal, before anything starts.
if ! refusal=$("$wrapper" -h 2>&1 >/dev/null); then
  echo "$refusal" >&2
  exit 1
fi

refuse_if_running

# The storage controller: one simulator per serial line that the profile's
# kernel driver list names (a line the storage component would test), each
# linked at the line's device node under the root prefix and running its
# diagnostic firmware, as a controller does once it has been sent: the
# Interactive mode's operator tests run before the download test (the
# scheduler tries interactive tests first) and need the firmware. The
# download test resets the controller into its boot code and sends it the
# firmware "DIAG.BIN" of the program's directory. Its modem-control lines
# (the controller's reset) reach it through the preloaded
# libkpdlines_preload.so.
# The profile's storage/ directory holds the controller's answers
# (controller.txt) and the world-wide-name files its tests read
# (wwidlist.xml, wwid.txt), which go to the program's directory when
# missing there.
firmware="$bin/DIAG.BIN"
if [ ! -s "$firmware" ]; then
  head -c 32768 < <(yes "sentrid simulated storage controller diagnostic firmware") >"$firmware.new"
  mv -f "$firmware.new" "$firmware"
fi
storage="$SENTRID_MACHINE/storage"
controller=()
[ -f "$storage/controller.txt" ] && controller=(--controller "$storage/controller.txt")
for name in wwidlist.xml wwid.txt; do
  [ -f "$storage/$name" ] && cp -n "$storage/$name" "$bin/$name"
done
# The simulators' own messages, apart from the rotated trace.
simulator_log="$run/kpdsim.log"
simulators=()
stop_simulators() {
  local pid
  for pid in "${simulators[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${simulators[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  simulators=()
}
trap stop_simulators EXIT
# The simulated diskette drive holds a diskette: its directory (the pages'
# /mnt/floppy/) exists, so that saving on the diskette works.
mkdir -p "$SENTRID_ROOT/mnt/floppy"
serial_list="$SENTRID_MACHINE/root/proc/tty/driver/serial"
if [ -r "$serial_list" ]; then
  mkdir -p "$SENTRID_ROOT/dev"
  while IFS=: read -r line _; do
    case "$line" in '' | *[!0-9]*) continue ;; esac
    node="$SENTRID_ROOT/dev/ttyS$line"
    # A link left by a simulator that did not end (this script killed).
    [ -L "$node" ] && rm -f "$node"
    SENTRID_STATE_DIR="$SENTRID_STATE_DIR" "$bin/kpdsim" --link "$node" --image "$firmware" \
      "${controller[@]}" >/dev/null 2>>"$simulator_log" &
    simulators+=($!)
    for _ in $(seq 100); do
      [ -L "$node" ] && break
      sleep 0.1
    done
    if [ ! -L "$node" ]; then
      echo "The storage controller simulator did not start on $node (see $simulator_log)." >&2
      exit 1
    fi
  done <"$serial_list"
fi

# The trace, rotated: a line that takes the file past the limit is its last
# one, and the file becomes trace.log.1 (replacing the one before).
[ -f "$trace" ] && [ "$(stat -c %s "$trace")" -ge "$trace_limit" ] && mv -f "$trace" "$trace.1"
awk_options=()
awk -W version 2>&1 | head -n 1 | grep -qi mawk && awk_options=(-W interactive)
keep_trace() {
  awk "${awk_options[@]}" -v file="$trace" -v limit="$trace_limit" -v size="$(stat -c %s "$trace" 2>/dev/null || echo 0)" '
    {
      print >>file
      fflush(file)
      size += length($0) + 1
      if (size >= limit) {
        close(file)
        system("mv -f \"" file "\" \"" file ".1\"")
        size = 0
      }
    }'
}

# The server, its trace kept in run/trace.log. Ctrl-C reaches it from the
# terminal and, through the trap, from this script.
start_line=$(printf '==== %s: ./run.sh starts %s -w now' "$(date -u '+%F %T UTC')" "$wrapper")
printf '\n%s\n' "$start_line" >>"$trace"
"$wrapper" -w now > >(keep_trace) 2>&1 &
server=$!
stopping=
stop_server() {
  stopping=1
  kill -INT "$server" 2>/dev/null || true
}
trap stop_server INT TERM HUP

# The last lines of this run's trace that say something: the lines after
# this start (in trace.log.1 too, when it rotated since), without the error
# log pages' listings (the "ERROR LOGG" block and its bare "ErrorRecord" and
# "testResult" lines).
trace_end() {
  cat "$trace.1" "$trace" 2>/dev/null |
    awk -v start="$start_line" '
      $0 == start { n = 0; skipping = 0; next }
      /^\*+ ERROR LOGG \*+$/ { skipping = 1; next }
      skipping && /^\*+$/ { skipping = 0; next }
      skipping || $0 == "ErrorRecord" || $0 == "testResult" { next }
      { lines[n++ % 20] = $0 }
      END { for (i = (n > 20 ? n - 20 : 0); i < n; i++) print lines[i % 20] }'
}

# Says what happened, prints the end of the trace and exits non-zero (the
# server's status when it had one).
server_ended() {
  local status=$1
  sleep 0.5 # the last lines still on their way into the trace
  echo "$2. The end of its trace ($trace):" >&2
  trace_end >&2
  exit $((status == 0 ? 1 : status))
}

# The line of this run's trace that says a port the server needs is held by
# another program, or by a program of another user (empty while none does):
# its pages cannot be served then.
held_port() {
  cat "$trace.1" "$trace" 2>/dev/null |
    awk -v start="$start_line" '
      $0 == start { on = 1; held = ""; next }
      on && /^Port [0-9]+ is held by (another program|a program of user [0-9]+)/ { held = $0 }
      END { print held }'
}

# The limit counts the time the answers took too, not only the pauses.
deadline=$((SECONDS + answer_limit))
until curl -ks -o /dev/null --max-time 5 "$address"; do
  if ! kill -0 "$server" 2>/dev/null; then
    status=0
    wait "$server" || status=$?
    [ -n "$stopping" ] && exit 0
    server_ended "$status" "sentrid ended (status $status) before it answered"
  fi
  if [ -n "$(held_port)" ]; then
    stop_server
    wait "$server" || true
    server_ended 1 "sentrid cannot serve $address: a port it needs is held by another program (ss -ltnp names it), so it was stopped"
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    stop_server
    wait "$server" || true
    server_ended 1 "sentrid gave no answer at $address within $answer_limit s (RUN_ANSWER_SECONDS) and was stopped"
  fi
  sleep 1
done

cat <<EOF

sentrid's web server runs (pid $server) on the machine profile
  $SENTRID_MACHINE
Open its pages in a browser on this machine:

  $address

Local access needs no login. The server's certificate is self-signed:
accept it, or import $SENTRID_WEB_BASE/cert.pem.
Its data (logs, saved surveys, scripts, settings): $bin
Its trace: $trace
The command line with the same settings, from any terminal: $wrapper -h
Ctrl-C stops the server.

EOF

status=0
while kill -0 "$server" 2>/dev/null; do
  status=0
  wait "$server" || status=$?
done
# 130: the Ctrl-C of the terminal reached the server itself.
if [ -n "$stopping" ] || [ "$status" -eq 0 ] || [ "$status" -eq 130 ]; then
  echo "sentrid stopped."
  exit 0
fi
server_ended "$status" "sentrid ended (status $status)"
