#!/usr/bin/env bash
# Builds every fuzz target (fuzz/build.sh) into the output directory and
# runs each for a few seconds over its seed corpus, new findings going to a
# scratch directory that is removed afterwards: the ctest "fuzz_targets".
# A target that finds a fault ends the run with its report and a non-zero
# status. The template fuzzer refuses to run without a network namespace
# of its own (exit code 77); the run then ends with 77 (ctest: skipped),
# or fails where the run requires namespaces (SENTRID_REQUIRE), so that a
# fuzzer that did not run never passes as one that did.
#
#   fuzz/run-briefly.sh [output-dir] [seconds]   (default: build-fuzz, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-fuzz}
seconds=${2:-3}
fuzz/build.sh "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
run() {
  local target=$1 corpus=$2 status=0
  shift 2
  mkdir -p "$scratch/$corpus"
  "$out/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=0 "$@" \
    "$scratch/$corpus" "fuzz/$corpus" >"$scratch/$target.log" 2>&1 || status=$?
  if [ "$status" -eq 77 ] && [ "$target" = template_fuzzer ]; then
    echo "$target: not run (no network namespace of its own)"
    if [[ " ${SENTRID_REQUIRE:-} " == *" namespaces "* ]]; then
      echo "$target: namespaces are required in this run (SENTRID_REQUIRE)" >&2
      return 1
    fi
    not_run=1
  elif [ "$status" -ne 0 ]; then
    cat "$scratch/$target.log"
    echo "$target: failed with status $status" >&2
    return 1
  else
    echo "$target: ran ${seconds}s"
  fi
}
failed=0
not_run=0
run xml_parse_fuzzer corpus -dict=fuzz/xml.dict || failed=1
run http_request_fuzzer http-corpus -dict=fuzz/http.dict || failed=1
run template_fuzzer template-corpus -dict=fuzz/template.dict || failed=1
run dom_fuzzer dom-corpus -dict=fuzz/xml.dict || failed=1
run form_fuzzer form-corpus || failed=1
run plancast_xml_fuzzer plancast-corpus -dict=fuzz/plancast-xml.dict || failed=1
run evtext_fuzzer evtext-corpus || failed=1
[ "$failed" -eq 0 ] && [ "$not_run" -eq 1 ] && exit 77
exit $failed
