#!/usr/bin/env bash
# The tests: install the packages, build everything, run every test through CTest,
# then cross-build the Windows bundle and check it (under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"

# The Windows bundle, cross-built, with its checks and the host check under Wine.
./scripts/build-windows.sh
ctest --test-dir build-windows --output-on-failure --parallel "$jobs"
