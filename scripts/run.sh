#!/usr/bin/env bash
# Fresh machine to the main job: installs what is missing, builds, installs the module
# into a host package folder and runs it there (it reports what the engine sees on this
# machine). Pass a folder to install into another host package root.
set -euo pipefail
cd "$(dirname "$0")/.."
KD_QUIET_BUILD=1 bash scripts/setup.sh
BUILD_DIR="${KD_BUILD_DIR:-build}"
HOST_ROOT="${1:-$BUILD_DIR/host}"
mkdir -p "$HOST_ROOT"
# A host application normally provides the package; a bare one stands in here.
[ -e "$HOST_ROOT/ai/__init__.py" ] || { mkdir -p "$HOST_ROOT/ai"; : > "$HOST_ROOT/ai/__init__.py"; }
cmake --install "$BUILD_DIR" --prefix "$HOST_ROOT" >/dev/null
PYTHONPATH="$(realpath "$HOST_ROOT")" /usr/bin/python3 scripts/main.py
