#!/usr/bin/env bash
# Builds everything and runs every test: installs what a fresh machine lacks,
# then configures, builds and tests through the default workflow preset
# (each test in a process of its own), runs every test program directly once
# (all of its tests in one process), and then builds and tests again with
# rekey's data-fix mode on by default (the datafix preset, build/datafix).
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
# Every core of the machine for the build.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset default
./tools/run_test_programs.sh build/default
cmake --workflow --preset datafix
