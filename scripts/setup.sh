#!/usr/bin/env bash
# Installs what the build needs (Debian packages, only when missing) and builds
# everything into build/ (override with KD_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ cmake ninja-build pkg-config git
          libpcre2-dev libssl-dev libcurl4-openssl-dev
          python3 python3-dev pybind11-dev python3-pytest python3-yaml
          libgtest-dev libgmock-dev libbenchmark-dev
          libhowardhinnant-date-dev tzdata libnss-wrapper mypy)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# KD_SETUP_PACKAGES_ONLY=1: only the packages (scripts/sanitize.sh builds on its own).
[ "${KD_SETUP_PACKAGES_ONLY:-0}" = 1 ] && exit 0

BUILD_DIR="${KD_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=/usr/bin/python3 >/dev/null
if [ "${KD_QUIET_BUILD:-0}" = 1 ]; then
  # The main job shows only the engine's report; the build log is kept for a failure.
  cmake --build "$BUILD_DIR" -j "$(nproc)" > "$BUILD_DIR/build.log" 2>&1 || { tail -n 40 "$BUILD_DIR/build.log"; exit 1; }
else
  cmake --build "$BUILD_DIR" -j "$(nproc)"
fi
