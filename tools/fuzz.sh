#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; the fuzz preset) and runs each of them for a
# bounded time, starting from its seed corpus in fuzz/corpus/<target>/.
# A crash, a sanitizer report, a timeout, a leak or running out of memory
# fails the run (exit code 1); the input that caused it is kept under
# build/fuzz/artifacts/<target>/ and its path printed. New inputs the
# fuzzer finds go to build/fuzz/runs/<target>/, never into the tree.
#
# Usage: tools/fuzz.sh [seconds per target, default 60]
# Exit codes: 0 no failure, 1 a target failed, 2 the committed corpus is not
# what fuzz/corpus_generator makes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
./tools/setup.sh --fuzz
cmake --workflow --preset fuzz >/dev/null
build=build/fuzz

# The committed corpus must be the generator's output, so that it can be
# made again.
rm -rf "$build/corpus-made"
"$build/fuzz/corpus_generator" "$build/corpus-made" cvmsg.err >/dev/null
if ! diff -r fuzz/corpus "$build/corpus-made" >/dev/null; then
  echo "fuzz/corpus is not what fuzz/corpus_generator makes;"
  echo "make it again with: cmake --build build/fuzz --target fuzz_corpus"
  exit 2
fi

# -detect_leaks=0: the platform's read cache keeps its 16 KiB blocks from
# one input to the next for reuse, so that libFuzzer's leak check after each
# input (run when an input allocates more than it frees) would scan the
# whole heap after nearly every input, 16 times slower. Leaks are still
# reported by the leak sanitizer when the run ends, and the targets check
# the emulated heap after each input themselves.
failed=0
while read -r target; do
  runs="$build/runs/$target"
  artifacts="$build/artifacts/$target/"
  log="$build/runs/$target.log"
  mkdir -p "$runs" "$artifacts"
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -detect_leaks=0 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$runs" "fuzz/corpus/$target" \
      >"$log" 2>&1; then
    executions=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    echo "$target: ${executions:-?} executions in ${seconds} s, no failure"
  else
    failed=1
    echo "$target: FAILED (log: $log)"
    tail -n 60 "$log"
    sed -n 's/.*Test unit written to \(.*\)$/crash input kept: \1/p' "$log"
  fi
done <"$build/fuzz/targets.txt"
exit $failed
