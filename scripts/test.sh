#!/usr/bin/env bash
# Fresh machine to test results: installs what is missing, builds, then runs the C++
# tests (ctest) and the Python tests (pytest, with Debian's /usr/bin/python3).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="$(realpath "${KD_BUILD_DIR:-build}")"
export KD_BUILD_DIR="$BUILD_DIR"

# The real `claude`, `gemini` and `codex` tools (pinned, from the npm registry) for the tier
# that runs them against stand-in vendor servers on 127.0.0.1; their tests skip, saying why,
# when a tool is missing.
if ! command -v npm >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm || true
fi
bash tests/fixtures/claude_tool/install.sh || echo "warning: the claude tool could not be installed; its tests will skip"
bash tests/fixtures/gemini_tool/install.sh || echo "warning: the gemini tool could not be installed; its tests will skip"
bash tests/fixtures/codex_tool/install.sh || echo "warning: the codex tool could not be installed; its tests will skip"

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 300 || status=1
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/py "$@" || status=1
exit $status
