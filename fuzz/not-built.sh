#!/bin/sh
# The ctest "fuzz_targets" where clang++ or libFuzzer is missing: says so
# and skips (77), or fails where the run requires the fuzzers
# (SENTRID_REQUIRE "fuzzers").
echo "no clang++ with libFuzzer here: the fuzz targets cannot be built"
case " ${SENTRID_REQUIRE:-} " in
  *" fuzzers "*) echo "fuzzers are required in this run (SENTRID_REQUIRE)" >&2; exit 1 ;;
esac
exit 77
