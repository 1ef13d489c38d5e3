#!/usr/bin/env bash
# Installs what is missing, builds the dev preset and runs every CTest test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/bootstrap
cmake --preset dev
cmake --build --preset dev
ctest --preset dev
