#!/usr/bin/env bash
# Fresh machine to the main job: installs what is missing, builds, installs the module into a
# host package folder (build/host, or KD_HOST_ROOT) and runs one deliberation there. The first
# argument is the question (a default one otherwise). Real seats when the machine has them,
# else the demo panel of demo/seats (KD_DEMO_PANEL=1 forces it).
set -euo pipefail
cd "$(dirname "$0")/.."
KD_QUIET_BUILD=1 bash scripts/setup.sh
BUILD_DIR="${KD_BUILD_DIR:-build}"
HOST_ROOT="${KD_HOST_ROOT:-$BUILD_DIR/host}"
mkdir -p "$HOST_ROOT"
# A host application normally provides the package; a bare one stands in here.
[ -e "$HOST_ROOT/ai/__init__.py" ] || { mkdir -p "$HOST_ROOT/ai"; : > "$HOST_ROOT/ai/__init__.py"; }
# The engine reads the host's workspace registry; a host without a frontend gets an empty one.
[ -e "$HOST_ROOT/ai/frontend" ] || cp -r demo/host/ai/frontend "$HOST_ROOT/ai/"
cmake --install "$BUILD_DIR" --prefix "$HOST_ROOT" >/dev/null
PYTHONPATH="$(realpath "$HOST_ROOT")" /usr/bin/python3 scripts/main.py "$@"
