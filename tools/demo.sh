#!/usr/bin/env bash
# The main job: builds dbmake when needed, makes a scratch data directory,
# puts the message file cvmsg.err there and runs dbmake in it, so that the
# whole dialogue can be seen. Usage: tools/demo.sh [data directory]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$root/build/default/dbmake/dbmake"

cd "$root"
./tools/setup.sh
if [ ! -f build/default/CMakeCache.txt ]; then
  cmake --preset default
fi
cmake --build --preset default --target dbmake

data="${1:-}"
if [ -z "$data" ]; then
  data="$(mktemp -d "${TMPDIR:-/tmp}/corvane-data-XXXXXX")"
fi
mkdir -p "$data"
cp "$root/cvmsg.err" "$data/"
echo "Data directory: $data"
echo

cd "$data"
status=0
"$program" || status=$?

echo
echo "dbmake ended with exit code $status; the data directory now holds:"
ls -l "$data"
exit "$status"
