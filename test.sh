#!/usr/bin/env bash
# Installs what the build needs (Debian 12), then builds everything and runs
# every test in two builds:
#   sanitize   Debug with AddressSanitizer and UndefinedBehaviorSanitizer,
#              in $BUILD_DIR (default build/)
#   optimised  RelWithDebInfo, the build users run, in $REL_BUILD_DIR
#              (default build-rel/)
# Usage: ./test.sh [sanitize|optimised]   (no argument: both)
set -euo pipefail
cd "$(dirname "$0")"

case "${1:-both}" in
  both) builds=(sanitize optimised) ;;
  sanitize|optimised) builds=("$1") ;;
  *) echo "usage: $0 [sanitize|optimised]" >&2; exit 2 ;;
esac

# shellcheck source=deps.sh
source ./deps.sh
install_missing_packages

jobs=${JOBS:-$(nproc)}
# Most tests wait on sockets, child processes and the programs' own pauses
# rather than on the processor: twice as many run at once as there are cores.
test_jobs=${TEST_JOBS:-$((jobs * 2))}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

sanitize_dir=${BUILD_DIR:-build}
optimised_dir=${REL_BUILD_DIR:-build-rel}
# Where ccache is installed, both builds compile through it: a run after an
# earlier one on the same machine recompiles only what changed.
# The tests compile against a precompiled header, which ccache caches only
# with these allowances.
launchers=()
if command -v ccache >/dev/null 2>&1; then
  launchers=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
fi
# Both builds must be free of warnings: here a warning fails the build.
strict=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)

build() {
  case "$1" in
    sanitize)
      # Line tables (-g1) are all the sanitizer reports and backtraces use;
      # full debug information would slow the build by a fifth. No test
      # runs the benchmarks, and their numbers come from a Release build of
      # their own (README): neither build makes them.
      cmake -S . -B "$sanitize_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSENTRID_SANITIZE=ON -DSENTRID_BENCH=OFF \
        -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 "${strict[@]}" "${launchers[@]}" &&
        cmake --build "$sanitize_dir" -j "$jobs" ;;
    optimised)
      # The benchmarks come from a Release build of their own (README).
      cmake -S . -B "$optimised_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSENTRID_SANITIZE=OFF -DSENTRID_BENCH=OFF "${strict[@]}" "${launchers[@]}" \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" &&
        cmake --build "$optimised_dir" -j "$jobs" ;;
  esac
}

dir_of() { if [ "$1" = sanitize ]; then echo "$sanitize_dir"; else echo "$optimised_dir"; fi; }

failed=()
failed_tests=()
tested=()
run_tests() {
  echo "=== $1 build: tests"
  tested+=("$1")
  # The output is kept for the list of skipped tests at the end (ctest
  # makes its Testing directory only once it runs, after tee opens the log).
  mkdir -p "$(dir_of "$1")/Testing"
  if ctest --test-dir "$(dir_of "$1")" --output-on-failure -j "$test_jobs" 2>&1 |
      tee "$(dir_of "$1")/Testing/test-sh-ctest.log"; then
    echo "=== $1 build: all tests passed"
  else
    failed+=("$1")
    failed_tests+=("$1")
  fi
}

# The tests that failed in a build and the end of each one's output, from
# ctest's own logs: repeated after the last build so that the end of the
# run's output names them whichever build failed.
summarise_failures() {
  local dir list
  dir=$(dir_of "$1")/Testing/Temporary
  list=$dir/LastTestsFailed.log
  echo "=== $1 build: failed tests"
  [ -f "$list" ] || { echo "(no list of failed tests)"; return; }
  cut -d: -f2- "$list" | while IFS= read -r name; do
    echo "--- $name (end of its output)"
    awk -v name="$name" '
      $0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); mine = ($0 == name); inside = 0; next }
      mine && /^Output:$/ { getline; inside = 1; n = 0; next }
      inside && /^<end of output>$/ { inside = 0; for (i = (n > 40 ? n - 40 : 0); i < n; i++) print lines[i % 40]; next }
      inside { lines[n % 40] = $0; n++ }' "$dir/LastTest.log" || true
  done
}

if [ ${#builds[@]} -eq 1 ]; then
  echo "=== ${builds[0]} build in $(dir_of "${builds[0]}")"
  if build "${builds[0]}"; then run_tests "${builds[0]}"; else failed+=("${builds[0]}"); fi
else
  echo "=== sanitize build in $sanitize_dir"
  sanitize_built=1
  build sanitize || sanitize_built=0
  # The sanitize tests mostly wait on sockets and child processes: the
  # optimised build runs meanwhile, at a lower priority, its output kept.
  mkdir -p "$optimised_dir"
  optimised_log="$optimised_dir/test-sh-build.log"
  echo "=== optimised build in $optimised_dir (meanwhile; output in $optimised_log)"
  export jobs test_jobs sanitize_dir optimised_dir
  nice -n 10 bash -c "$(declare -p launchers strict); $(declare -f build); build optimised" >"$optimised_log" 2>&1 &
  optimised_build=$!
  if [ $sanitize_built -eq 1 ]; then run_tests sanitize; else failed+=(sanitize); fi
  if wait "$optimised_build"; then
    grep -E 'warning:' "$optimised_log" || true
    run_tests optimised
  else
    cat "$optimised_log"
    failed+=(optimised)
  fi
fi

# The tests that skipped (a suite whose cases skipped, some or all, and
# passed otherwise) and the cases' reasons, from ctest's own logs. Where a
# run requires what a skip lacks (SENTRID_REQUIRE, see .ci/run), that case
# fails instead.
list_skips() {
  local dir log
  dir=$(dir_of "$1")
  log=$dir/Testing/test-sh-ctest.log
  [ -f "$log" ] || return 0
  grep -qE '\*\*\*Skipped|\(Skipped\)$' "$log" || return 0
  echo "=== $1 build: skipped tests"
  sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) \.*\*\*\*Skipped.*$/\1/p' "$log" | while IFS= read -r name; do
    echo "--- $name"
    awk -v name="$name" '
      $0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); mine = ($0 == name); next }
      mine && why { print "      " $0; why = 0 }
      mine && /: Skipped$/ { why = 1 }
      mine && (/^\[  SKIPPED \] [^ ]+ \(/ || / \.\.\. skipped /) { print "    " $0 }' "$dir/Testing/Temporary/LastTest.log"
  done
}
for build_name in "${tested[@]}"; do list_skips "$build_name"; done

if [ ${#failed[@]} -gt 0 ]; then
  for build_name in "${failed_tests[@]}"; do summarise_failures "$build_name"; done
  echo "Failed builds: ${failed[*]}" >&2
  exit 1
fi
