# The calls of an `strace -c` summary: the column is found by its name in
# the header line ("% time" is one column), every row of a call is summed
# but those whose name matches `leave` (a regular expression; none when
# empty), and those whose name matches `paths` are summed on their own too.
# Prints the two sums. Used by the benchmark scripts that count calls.
$NF == "syscall" {
  column = 0
  for (i = 1; i <= NF; ++i) {
    if ($i == "time" && i > 1 && $(i - 1) == "%") continue
    ++column
    if ($i == "calls") break
  }
  next
}
column && $NF ~ /^[a-z_0-9]+$/ && $NF != "total" {
  if (leave != "" && $NF ~ ("^(" leave ")$")) next
  calls += $column
  if (paths != "" && $NF ~ ("^(" paths ")$")) named += $column
}
END { printf "%d %d\n", calls, named }
