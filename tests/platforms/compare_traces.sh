#!/usr/bin/env bash
# Compares another platform's trace with the Linux trace, byte for byte.
#
#   compare_traces.sh LINUX_TRACE OTHER_TRACE PLATFORM_NAME
#
# Exit code 0 when identical. Otherwise 1, with a report on standard error
# that makes the cause easy to find.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 LINUX_TRACE OTHER_TRACE PLATFORM_NAME" >&2
  exit 1
fi
linux="$1"
other="$2"
name="$3"

if cmp -s "$linux" "$other"; then
  echo "identical: $name and Linux traces, $(wc -c <"$linux") bytes in $(wc -l <"$linux") lines"
  exit 0
fi

# Where they differ: the first differing line, its record, the dump it
# belongs to (each dump starts with its time line) and the first differing
# value, with both bit patterns and their decimal values; then how many of
# all the values differ.
awk -v other="$other" -v name="$name" '
  function decimal(h,   i, hi, m, e, s, x) {
    hi = index("0123456789abcdef", substr(h, 1, 1)) - 1
    s = hi >= 8 ? -1 : 1
    e = (hi % 8) * 256 + (index("0123456789abcdef", substr(h, 2, 1)) - 1) * 16 + \
        index("0123456789abcdef", substr(h, 3, 1)) - 1
    m = 0
    for (i = 4; i <= 16; ++i) m = m * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
    if (e == 2047) return m == 0 ? (s < 0 ? "-inf" : "inf") : "nan"
    x = e == 0 ? m * 2 ^ -1074 : (1 + m / 2 ^ 52) * 2 ^ (e - 1023)
    return sprintf("%.17g", s * x)
  }
  {
    if ((getline line < other) <= 0) {
      if (!first) first = sprintf("line %d: the %s trace ends here", NR, name)
      ++missing
      next
    }
    if ($1 == "time") { ++dump; time = $2 }
    total += NF - 1
    if (line == $0) next
    n = split(line, theirs, " ")
    if (!first && theirs[1] != $1)
      first = sprintf("line %d: record \"%s\" here, \"%s\" in the %s trace", NR, $1, theirs[1], name)
    for (i = 2; i <= NF; ++i) {
      if (i <= n && theirs[i] == $i) continue
      ++differ
      if (first) continue
      first = sprintf("line %d, record \"%s\" of dump %d (time %s h), value %d of %d:\n" \
                      "  linux   %s = %s\n  %-7s %s = %s", NR, $1, dump - 1, decimal(time), \
                      i - 1, NF - 1, $i, decimal($i), name, theirs[i], \
                      i <= n ? decimal(theirs[i]) : "(missing)")
    }
  }
  END {
    if ((getline line < other) > 0 && !first) first = sprintf("the %s trace goes on past line %d", name, NR)
    printf "DIFFERENT: the %s trace differs from the Linux trace.\nfirst difference: %s\n", name, first
    printf "%d of %d values differ", differ, total
    if (missing) printf ", and %d lines are missing", missing
    printf "\n"
  }' "$linux" >&2
exit 1
