#!/usr/bin/env bash
# The main job as an operator sees it: builds every program, writes a sample
# database with damage into a scratch data directory, checks it with dbcheck
# (damage found), repairs it with rekey (which asks its question: answer Y;
# without a terminal the answer is given with --yes), checks it again
# (sound), and tells where everything is.
#
# Usage: tools/demo.sh [data directory] [customers]
#   data directory  a new or empty directory (default: a scratch directory)
#   customers       the sample database's size (default 20000)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/default"

cd "$root"
./tools/setup.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
[ -f build/default/CMakeCache.txt ] || cmake --preset default
targets=(dbmake rekey)
have_check=false
have_sample=false
if [ -f dbcheck/main.cc ]; then targets+=(dbcheck); have_check=true; fi
if [ -f sampledb/main.cc ]; then targets+=(sampledb); have_sample=true; fi
cmake --build --preset default --target "${targets[@]}"

data="${1:-}"
customers="${2:-20000}"
if [ -z "$data" ]; then
  data="$(mktemp -d "${TMPDIR:-/tmp}/corvane-data-XXXXXX")"
fi
mkdir -p "$data"
data="$(cd "$data" && pwd)"
if ls "$data" | grep -qi '^\(custdb\|actdb\)\._'; then
  echo "demo.sh: $data already holds a database; give a new or empty directory" >&2
  exit 2
fi

step() { printf '\n==== %s\n\n' "$*"; }

step "1. A sample database with damage in $data"
if $have_sample; then
  "$bin/sampledb/sampledb" "$data" "$customers"
else
  # Without the generator: the empty databases that dbmake makes.
  echo "(the sample database generator is not in this tree: making empty databases with dbmake)"
  cp "$root/cvmsg.err" "$data/"
  "$bin/dbmake/dbmake" --yes "$data" </dev/null
fi

check() {
  if ! $have_check; then
    echo "(dbcheck is not in this tree: the check is skipped)"
    return 0
  fi
  local status=0
  "$bin/dbcheck/dbcheck" "$data" || status=$?
  echo
  echo "dbcheck ended with exit code $status (0 sound, 1 damage found, 2 not checked)"
  return $status
}

step "2. dbcheck: is the database sound?"
check || true

step "3. rekey: repair it (the question is answered with Y)"
summary="$data/rekey-summary.json"
rekey_status=0
if [ -t 0 ]; then
  "$bin/rekey/rekey" --summary "$summary" "$data" || rekey_status=$?
else
  "$bin/rekey/rekey" --yes --summary "$summary" "$data" || rekey_status=$?
fi
echo
echo "rekey ended with exit code $rekey_status"

step "4. dbcheck again: sound after the repair?"
check_status=0
check || check_status=$?

step "Where everything is"
cat <<TEXT
Programs:       $bin/dbmake/dbmake, $bin/rekey/rekey$($have_check && echo ", $bin/dbcheck/dbcheck")
Data directory: $data
  CUSTDB._DA, ACTDB._DA    data files       CUSTDB._IX, ACTDB._IX    index files
  CUSTDB._MS, ACTDB._MS    what rekey left out (duplicates, unreadable records)
  custlog._fx, actlog._fx  fix logs of records rejected by the data checks
Summary (JSON): $summary
Each program explains itself: rekey --help, dbmake --help$($have_check && echo ", dbcheck --help").
TEXT
echo
ls -l "$data"
[ "$rekey_status" -eq 0 ] || exit "$rekey_status"
exit "$check_status"
