#!/usr/bin/env bash
# Writes a realistic sample customer and activity database into DIR, with
# damage of the kinds rekey repairs (duplicate customer numbers, unreadable
# activity chains, freed slots, both stores left marked as not closed), so
# that there is something real to check and repair. Builds the generator
# program sampledb when needed and runs it; DIR is made when missing and
# must not hold either database yet.
#
# Usage: tools/sample-db.sh DIR [customers]   (default 100000 customers; the
# activities are half as many)
# Exit codes: 0 written, 1 not written, 2 usage.
set -euo pipefail

usage() {
  echo "Usage: tools/sample-db.sh DIR [customers]" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
case "$1" in -*) usage ;; esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
generator="$root/build/default/sampledb/sampledb"
if [ ! -f "$root/sampledb/main.cc" ]; then
  echo "sample-db.sh: the generator program sampledb is not in this tree" >&2
  exit 1
fi

(
  cd "$root"
  ./tools/setup.sh >/dev/null
  [ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
  CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
    cmake --build --preset default --target sampledb >/dev/null
)
"$generator" "$@"
