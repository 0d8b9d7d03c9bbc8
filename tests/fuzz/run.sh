#!/bin/sh
# Builds the libFuzzer targets and runs each for a set time, one after the
# other, then prints the executions and the findings of each.
#
#   tests/fuzz/run.sh [SECONDS [TARGET...]]     default: 600 s each, all targets
#
# TARGET is readers, numbers, script, texts or replay. The build goes to build/fuzz (or
# $ZELKO_FUZZ_BUILD); each target grows its corpus in <build>/fuzzwork/TARGET
# from the seeds in tests/fuzz/corpus/TARGET, and a finding is saved as
# <build>/artifacts/TARGET/crash-... (also leak-, timeout-, oom-).
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZELKO_FUZZ_BUILD:-$root/build/fuzz}
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=${*:-readers numbers script texts replay}

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELKO_SANITIZE=ON -DZELKO_FUZZ=ON -DZELKO_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target fuzz >/dev/null

found=0
for target in $targets; do
  work="$build/fuzzwork/$target"
  artifacts="$build/artifacts/$target"
  log="$build/fuzz-$target.log"
  mkdir -p "$work" "$artifacts"
  # The readers get inputs long enough to reach the 32767-byte item limit.
  max_len=4096
  [ "$target" = readers ] && max_len=40000
  # A replay's header holds its three files before the stream.
  [ "$target" = replay ] && max_len=65536
  echo "fuzz_$target: $seconds s, log in $log"
  status=0
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  findings=$(find "$artifacts" -type f | wc -l)
  printf '%-8s %12s executions  %s findings  (exit status %s)\n' "$target" "${executions:-?}" "$findings" "$status"
  [ "$findings" -eq 0 ] && [ "$status" -eq 0 ] || found=1
done
exit $found
