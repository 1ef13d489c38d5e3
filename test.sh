#!/usr/bin/env bash
# Installs what is missing, builds, and runs every CTest test: the dev build with all layers,
# the unit and widget tests again under AddressSanitizer and UndefinedBehaviorSanitizer, a
# short run of each fuzz target, and the 32-bit Windows build with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")"

scripts/bootstrap

cmake --preset dev
cmake --build --preset dev
ctest --preset dev

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz

cmake --preset windows
cmake --build --preset windows
ctest --preset windows
