#!/usr/bin/env bash
# The installed product, as a user gets it: installs a build into a staging
# root (cmake --install with DESTDIR), runs each installed program's
# --version (the one suite version), dbmake with the installed message file
# only, and the demo against the installed programs; then builds the Debian
# package (cpack) and checks its file list against what the install puts
# where. Ends with 0 when all holds, 1 otherwise (saying what).
#
# Usage: tools/install_test.sh BUILD_DIR   (a configured and built tree)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: tools/install_test.sh BUILD_DIR}" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
read -r -a programs <<<"$(sed -n 's/^CORVANE_PROGRAMS:INTERNAL=//p' "$build/CMakeCache.txt" | tr ';' ' ')"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ ${#programs[@]} -gt 0 ] || { echo "install_test.sh: no programs in $build/CMakeCache.txt" >&2; exit 1; }
fail() { echo "install_test.sh: $*" >&2; exit 1; }

# The files every installation and the package hold, below the prefix.
expected() {
  for p in "${programs[@]}"; do echo "bin/$p"; done
  echo "share/corvane/cvmsg.err"
  for p in "${programs[@]}"; do echo "share/man/man1/$p.1"; done
  echo "share/doc/corvane/README.md"
}

echo "== cmake --install into $stage/usr"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
got="$(cd "$stage/usr" && find . -type f | sed 's|^\./||' | sort)"
[ "$got" = "$(expected | sort)" ] || fail "installed files differ:
$(diff <(expected | sort) <(echo "$got") || true)"

echo "== each installed program's --version"
for p in "${programs[@]}"; do
  out="$("$stage/usr/bin/$p" --version)" || fail "$p --version failed"
  [ "$(head -1 <<<"$out")" = "$p (Corvane database programs) $version" ] ||
    fail "$p --version says: $out"
done

echo "== each installed manual page is read without a warning"
for p in "${programs[@]}"; do
  warnings="$(groff -man -ww -z "$stage/usr/share/man/man1/$p.1" 2>&1)"
  [ -z "$warnings" ] || fail "$p.1: $warnings"
done

echo "== dbmake with the installed message file alone"
mkdir "$work/empty"
"$stage/usr/bin/dbmake" --yes "$work/empty" </dev/null >"$work/dbmake.out" ||
  fail "installed dbmake without cvmsg.err in its data directory: $(cat "$work/dbmake.out")"
[ -f "$work/empty/CUSTDB._DA" ] && [ ! -e "$work/empty/cvmsg.err" ] ||
  fail "installed dbmake did not build from the installed message file"

echo "== the demo against the installed programs"
CORVANE_BIN="$stage/usr/bin" CORVANE_BUILD="$build" "$root/tools/demo.sh" "$work/demo" 2000 </dev/null >"$work/demo.out" 2>&1 ||
  fail "the demo against the installed programs failed:
$(tail -30 "$work/demo.out")"
grep -q "^Programs:       $stage/usr/bin/dbmake" "$work/demo.out" ||
  fail "the demo did not run the installed programs"

echo "== the Debian package"
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.out" 2>&1) ||
  fail "cpack failed: $(tail -20 "$work/cpack.out")"
deb="$(ls "$work"/package/*.deb)"
[ "$(basename "$deb")" = "corvane-db_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "package name: $(basename "$deb")"
listed="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort)"
[ "$listed" = "$(expected | sort)" ] || fail "the package's files differ:
$(diff <(expected | sort) <(echo "$listed") || true)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
dpkg-deb -f "$deb" Depends | grep -q libsqlite3 || fail "the package does not depend on SQLite"

echo "install_test.sh: installation and package as they should be (version $version)"
