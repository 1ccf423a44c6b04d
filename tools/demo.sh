#!/usr/bin/env bash
# The main job as an operator sees it: builds every program, writes a sample
# database with damage into a scratch data directory, checks it with dbcheck
# (damage found), repairs it with rekey (which asks its question: answer Y;
# without a terminal the answer is given with --yes), checks it again
# (sound), exports it to SQLite with dbexport, runs a query of the export,
# and tells where everything is. Each step's outcome is checked: the demo
# ends with 1 (and says which) when a program did not do what the README
# says it does.
#
# Usage: tools/demo.sh [data directory] [customers]
#   data directory  a new or empty directory (default: a scratch directory)
#   customers       the sample database's size (default 20000)
# With CORVANE_BIN set to a directory of installed programs (for instance
# /usr/bin), those are run instead and nothing is built; the sample
# database generator is taken from the build tree (CORVANE_BUILD, by default
# build/default; when it has none, the demo starts from the empty databases
# dbmake makes).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The build tree (of the sample database generator, with CORVANE_BIN).
build="${CORVANE_BUILD:-$root/build/default}"
cd "$root"

if [ -n "${CORVANE_BIN:-}" ]; then
  installed=true
  bin="$(cd "$CORVANE_BIN" && pwd)"
  declare -A program=([dbmake]="$bin/dbmake" [rekey]="$bin/rekey" [dbcheck]="$bin/dbcheck"
                      [dbexport]="$bin/dbexport" [dbimport]="$bin/dbimport")
  sampledb="$build/sampledb/sampledb"
  [ -x "$sampledb" ] || sampledb=""
else
  installed=false
  ./tools/setup.sh
  export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
  [ -f "$build/CMakeCache.txt" ] || cmake --preset default
  # Every program of the product, and the sample database generator.
  cmake --build --preset default --target dbmake rekey dbcheck dbexport dbimport sampledb
  declare -A program=([dbmake]="$build/dbmake/dbmake" [rekey]="$build/rekey/rekey"
                      [dbcheck]="$build/dbcheck/dbcheck" [dbexport]="$build/dbexport/dbexport"
                      [dbimport]="$build/dbimport/dbimport")
  sampledb="$build/sampledb/sampledb"
fi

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
failed=()
# expect WHAT WANTED GOT: notes a step that did not end as it should.
expect() {
  if [ "$2" != "$3" ]; then
    echo "demo.sh: $1: expected $2, got $3" >&2
    failed+=("$1")
  fi
}

for p in dbmake rekey dbcheck dbexport dbimport; do
  status=0
  "${program[$p]}" --version >/dev/null || status=$?
  expect "$p --version" 0 "$status"
done

step "1. A sample database with damage in $data"
damaged=true
if [ -n "$sampledb" ]; then
  "$sampledb" "$data" "$customers"
else
  # Without the generator: the empty databases that dbmake makes (with its
  # installed message file).
  echo "(the sample database generator is not at hand: making empty databases with dbmake)"
  status=0
  "${program[dbmake]}" --yes "$data" </dev/null || status=$?
  expect "dbmake --yes" 0 "$status"
  damaged=false
fi

check() {
  local status=0
  "${program[dbcheck]}" "$data" || status=$?
  echo
  echo "dbcheck ended with exit code $status (0 sound, 1 damage found, 2 not checked)"
  return $status
}

step "2. dbcheck: is the database sound?"
first_check=0
check || first_check=$?
$damaged && expect "dbcheck of the damaged sample" 1 "$first_check"

step "3. rekey: repair it (the question is answered with Y)"
summary="$data/rekey-summary.json"
rekey_status=0
if [ -t 0 ]; then
  "${program[rekey]}" --summary "$summary" "$data" || rekey_status=$?
else
  "${program[rekey]}" --yes --summary "$summary" "$data" || rekey_status=$?
fi
echo
echo "rekey ended with exit code $rekey_status"
expect "rekey" 0 "$rekey_status"
[ -f "$summary" ] || { echo "demo.sh: rekey wrote no summary $summary" >&2; failed+=("rekey --summary"); }

step "4. dbcheck again: sound after the repair?"
check_status=0
check || check_status=$?
expect "dbcheck after the repair" 0 "$check_status"

step "5. dbexport: the repaired database out to SQLite, and a query of it"
export_dir="$data/export"
export_db="$export_dir/corvane.db"
mkdir -p "$export_dir"
export_status=0
"${program[dbexport]}" --sqlite "$export_db" "$data" | tee "$export_dir/dbexport.txt" ||
  export_status=${PIPESTATUS[0]}
expect "dbexport --sqlite" 0 "$export_status"
query="SELECT upper(substr(key_field_4, 1, 1)) AS letter, count(*) AS customers
FROM customers GROUP BY letter ORDER BY letter;"
if command -v sqlite3 >/dev/null && [ -f "$export_db" ]; then
  echo
  echo "Customers per first letter of the key 4 field:"
  echo "  sqlite3 $export_db \"$query\""
  sqlite3 -header -column "$export_db" "$query"
  # The letters add up to every customer the export reports.
  counted="$(sqlite3 "$export_db" "SELECT count(*) FROM customers;")"
  reported="$(sed -n 's/^customers: \([0-9,]*\) records exported.*/\1/p' "$export_dir/dbexport.txt" | tr -d ,)"
  summed="$(sqlite3 "$export_db" "SELECT sum(n) FROM (SELECT count(*) AS n FROM customers
                                     GROUP BY upper(substr(key_field_4, 1, 1)));")"
  expect "customers in the export" "$reported" "$counted"
  expect "customers per letter, summed" "$counted" "$summed"
else
  echo "(sqlite3 is not installed: the query is skipped)"
fi

step "Where everything is"
cat <<TEXT
Programs:       ${program[dbmake]}, ${program[rekey]},
                ${program[dbcheck]}, ${program[dbexport]},
                ${program[dbimport]}
Data directory: $data
  CUSTDB._DA, ACTDB._DA    data files       CUSTDB._IX, ACTDB._IX    index files
  CUSTDB._MS, ACTDB._MS    what rekey left out (duplicates, unreadable records)
  custlog._fx, actlog._fx  fix logs of records rejected by the data checks
Summary (JSON): $summary
The export:     $export_db (tables customers and activities; open it with sqlite3)
Each program explains itself: dbmake --help, rekey --help, dbcheck --help,
dbexport --help, dbimport --help$($installed && echo "; and man dbmake, man rekey, man dbcheck, man dbexport, man dbimport").
TEXT
echo
ls -l "$data"
if [ ${#failed[@]} -gt 0 ]; then
  echo "demo.sh: not as the README says: ${failed[*]}" >&2
  exit 1
fi
