#!/usr/bin/env bash
# Installs what is missing, builds, checks the formatting and runs clang-tidy (scripts/lint),
# builds once more with clang, and runs every CTest test: the dev build with all layers,
# the Debian package of the release build, the unit and widget tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, a short run of each fuzz target, and the
# 32-bit Windows build with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")"

scripts/bootstrap

cmake --preset dev
cmake --build --preset dev
# Formatting and clang-tidy on the production sources, before any test runs.
scripts/lint build/dev
# The dialog and the core with the other compiler too, warnings as errors.
cmake --preset clang
cmake --build --preset clang
ctest --preset dev

# The Debian package comes from the release preset; only the three programs it holds are
# built there.
cmake --preset release
cmake --build --preset release --target vardex-regtool vardex-chipsim vardex-regs
ctest --preset package

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz

cmake --preset windows
cmake --build --preset windows
ctest --preset windows
# The Windows zip and installer come from the release build, and are tested under Wine.
cmake --preset windows-release
cmake --build --preset windows-release --target windows-package
ctest --preset windows-package
