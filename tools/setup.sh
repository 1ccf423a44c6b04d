#!/usr/bin/env bash
# Installs, with apt-get, only the build tools a fresh machine lacks.
# With --fuzz also what the fuzz build needs (clang 14 and its libFuzzer
# and sanitizer runtimes).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || \
  [ -f /usr/lib/cmake/GTest/GTestConfig.cmake ] || need+=(libgtest-dev)
# Tests only: the JSON parser the tests read the programs' reports with.
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
# zlib: the byte-identity test reads its archive of expected files with it.
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)
# SQLite: dbexport writes SQLite databases (a dependency of that program
# alone), and the benchmarks compare with SQLite and its shell.
[ -f /usr/include/sqlite3.h ] || need+=(libsqlite3-dev)
command -v sqlite3 >/dev/null || need+=(sqlite3)
# The manual pages are checked with groff; the Debian package is made with
# the dpkg tools (dpkg-shlibdeps finds its dependencies).
command -v groff >/dev/null || need+=(groff)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
if [ "${1:-}" = "--fuzz" ]; then
  command -v clang++-14 >/dev/null || need+=(clang-14)
  compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || \
    need+=(libclang-rt-14-dev)
fi
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi
