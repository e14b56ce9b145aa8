#!/usr/bin/env bash
# Fresh machine to test results: installs what is missing, builds, then runs the C++
# tests (ctest) and the Python tests (pytest, with Debian's /usr/bin/python3).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="$(realpath "${KD_BUILD_DIR:-build}")"
export KD_BUILD_DIR="$BUILD_DIR"

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 300 || status=1
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/py "$@" || status=1
exit $status
