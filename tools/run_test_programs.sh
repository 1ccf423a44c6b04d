#!/usr/bin/env bash
# Runs every test program of a build directly, all of its tests one after
# another in one process (ctest runs each test in a process of its own), so
# that no test passes only because it starts in a fresh process. The
# programs run side by side; a program that fails shows its failures.
#   tools/run_test_programs.sh [BUILD_DIR] [gtest options...]
# BUILD_DIR defaults to build/default; extra options (for instance
# --gtest_shuffle) go to every program.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
shift || true
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

mapfile -t programs < <(find "$build/tests" -mindepth 2 -maxdepth 2 -type f -name '*_tests' \
                          -perm -u+x | sort)
if [ "${#programs[@]}" -eq 0 ]; then
  echo "no test programs under $build/tests" >&2
  exit 1
fi

export logs
printf '%s\n' "${programs[@]}" | xargs -P "$(nproc)" -I{} bash -c '
  program="{}"
  name="$(basename "$program")"
  # In its own build folder, as ctest runs it.
  if (cd "$(dirname "$program")" && "./$name" "${@}") > "$logs/$name.log" 2>&1; then
    echo "$name: passed"
  else
    echo "$name: FAILED" > "$logs/$name.failed"
    echo "$name: FAILED"
  fi' _ "$@"

failed=0
for f in "$logs"/*.failed; do
  [ -e "$f" ] || continue
  failed=1
  name="$(basename "$f" .failed)"
  echo "---- $name" >&2
  grep -E '^\[  FAILED  \]|Failure|Runtime error|Sanitizer' "$logs/$name.log" >&2 || tail -20 "$logs/$name.log" >&2
done
exit "$failed"
