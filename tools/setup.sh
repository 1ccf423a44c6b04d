#!/usr/bin/env bash
# Installs, with apt-get, only the build tools a fresh machine lacks.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || \
  [ -f /usr/lib/cmake/GTest/GTestConfig.cmake ] || need+=(libgtest-dev)
# Tests only: the JSON parser the check program's tests read its reports with.
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
# zlib: the byte-identity test reads its archive of expected files with it.
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)
# SQLite: the benchmark that runs rekey's job in SQLite too (never the programs).
[ -f /usr/include/sqlite3.h ] || need+=(libsqlite3-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi
