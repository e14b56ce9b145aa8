#!/usr/bin/env bash
# Both test tiers under AddressSanitizer and UndefinedBehaviorSanitizer: builds everything
# with -DKD_SANITIZE=ON into build-sanitize/ (override with KD_BUILD_DIR), runs the C++
# tests, then the Python tests with the sanitizer runtimes preloaded into /usr/bin/python3
# (which is not built with them). Leak reports are off for the Python tier: the interpreter
# keeps what it allocates until exit. Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
KD_SETUP_PACKAGES_ONLY=1 bash scripts/setup.sh

BUILD_DIR="$(realpath -m "${KD_BUILD_DIR:-build-sanitize}")"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKD_SANITIZE=ON -DKD_BUILD_BENCH=OFF \
      -DPython_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1" \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 600 || status=1

# The runtimes come first in the interpreter, as an instrumented module needs; children the
# tests start inherit them. Left out, as they cannot carry the preload: the real claude tool
# (a foreign program the runtime breaks), the hard-limited worker (started with an
# environment of its own) and the nss_wrapper user database (which preloads itself).
export LD_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1"
KD_BUILD_DIR="$BUILD_DIR" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/py \
  --ignore=tests/py/test_cli_real_claude.py --ignore=tests/py/test_bounded_api.py \
  --deselect tests/py/test_private_space.py::test_user_database_rules_with_a_database_of_our_own "$@" || status=1
exit $status
