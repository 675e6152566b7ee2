#!/usr/bin/env bash
# Installs what the build needs (Debian 12), then builds everything and runs
# every test in two builds:
#   sanitize   Debug with AddressSanitizer and UndefinedBehaviorSanitizer,
#              in $BUILD_DIR (default build/)
#   optimised  RelWithDebInfo, the build users run, in $REL_BUILD_DIR
#              (default build-rel/)
# Usage: ./test.sh [sanitize|optimised]...   (no argument: both)
set -euo pipefail
cd "$(dirname "$0")"

builds=("$@")
[ ${#builds[@]} -eq 0 ] && builds=(sanitize optimised)
for build in "${builds[@]}"; do
  case "$build" in
    sanitize|optimised) ;;
    *) echo "usage: $0 [sanitize|optimised]..." >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl libexpat1-dev libpugixml-dev
  curl procps python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs=${JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Configures, builds and tests one build; the next build runs even when
# this one fails, and the script fails at the end.
failed=()
run_build() {
  local name=$1 dir=$2
  shift 2
  echo "=== $name build in $dir"
  if cmake -S . -B "$dir" -G Ninja "$@" &&
     cmake --build "$dir" -j "$jobs" &&
     ctest --test-dir "$dir" --output-on-failure -j "$jobs"; then
    echo "=== $name build: all tests passed"
  else
    echo "=== $name build: FAILED"
    failed+=("$name")
  fi
}

for build in "${builds[@]}"; do
  case "$build" in
    sanitize)
      run_build sanitize "${BUILD_DIR:-build}" -DCMAKE_BUILD_TYPE=Debug -DSENTRID_SANITIZE=ON ;;
    optimised)
      # The benchmarks are built by the sanitize build already; their
      # numbers come from a Release build of their own (see README).
      run_build optimised "${REL_BUILD_DIR:-build-rel}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSENTRID_SANITIZE=OFF -DSENTRID_BENCH=OFF ;;
  esac
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed builds: ${failed[*]}" >&2
  exit 1
fi
