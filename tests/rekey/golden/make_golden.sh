#!/usr/bin/env bash
# Makes tests/rekey/golden/expected.gz anew from the default build: only when
# a change of the rebuild's output is meant (the archive is the reference the
# byte-identity test holds every later build to).
set -euo pipefail
cd "$(dirname "$0")/../../.."
cmake --preset default >/dev/null
cmake --build build/default -j8 --target rekey rekey_driver rekey_golden
build/default/tests/rekey/rekey_golden "$@"
