#!/usr/bin/env bash
# The README's pictures of the editor: builds orvane-snapshot and paints both
# pages after eight seconds of the demo signal, each with a factory preset,
# into docs/images.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build --parallel "$(nproc 2>/dev/null || echo 2)" --target orvane-snapshot
mkdir -p docs/images
# "Lead Vocal - Clean" on the first page, "Lead Vocal - Analogue Warm" on the second.
build/tools/snapshot/orvane-snapshot docs/images/editor-eq-dynamics.png --page 0 --preset 2
build/tools/snapshot/orvane-snapshot docs/images/editor-colour-console.png --page 1 --preset 3
echo "written: docs/images/editor-eq-dynamics.png docs/images/editor-colour-console.png"
