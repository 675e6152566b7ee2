#!/usr/bin/env bash
# Runs sentrid's web server in the foreground on the default machine profile
# (Debian 12): installs what is missing, builds what running needs (Release,
# in $RUN_BUILD_DIR, default build-run/), then starts "sentrid -w now" with
# every setting not already set pointing into run/ of this checkout, so
# nothing is written outside it. Ctrl-C stops the server.
set -euo pipefail
cd "$(dirname "$0")"
checkout=$(pwd)

# shellcheck source=deps.sh
source ./deps.sh
install_missing_packages

build_dir=${RUN_BUILD_DIR:-build-run}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSENTRID_SANITIZE=OFF -DSENTRID_TESTS=OFF -DSENTRID_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$jobs"

bin="$checkout/$build_dir/bin"
run="$checkout/run"
mkdir -p "$run"

# The machine is named explicitly: as root the real SMBIOS table would
# otherwise be read.
export SENTRID_MACHINE=${SENTRID_MACHINE:-$bin/machines/default}
export SENTRID_STATE_DIR=${SENTRID_STATE_DIR:-$run/machine-state}
export SENTRID_ROOT=${SENTRID_ROOT:-$run/root}
export SENTRID_WEB_BASE=${SENTRID_WEB_BASE:-$SENTRID_ROOT/var/spool/tresko/wbem}
export SENTRID_DEBUG_CONSOLE=${SENTRID_DEBUG_CONSOLE-}
# Stand-ins for the outside programs the test components run by name.
export PATH="$bin/tools:$PATH"

# A first run gives this private instance local administrator access: a
# browser on this machine needs no login.
extra_ini="$SENTRID_WEB_BASE/homepage/tzkwexdx.ini"
if [ ! -e "$extra_ini" ]; then
  mkdir -p "$(dirname "$extra_ini")"
  printf '[WEXDConfiguration]\r\nLocalAccessEnabled=true\r\nLocalAccessType=Administrator\r\n' >"$extra_ini"
fi

cat <<EOF

sentrid's web pages:  https://localhost:2381/diagnostics/diagstart.htm
Open them in a browser on this machine: local access needs no login. The
server's certificate is self-signed; accept it, or import it from
  $SENTRID_WEB_BASE/cert.pem
(made at the first start). Ctrl-C stops the server.

EOF
exec "$bin/sentrid" -w now
