#!/usr/bin/env bash
# The main job: install the packages, build Release, install Orvane.vst3 into
# ~/.vst3 and the standalone app into ~/.local/bin, then load the installed
# bundle through the host check and print what a host sees; last, cross-build
# the 64-bit Windows bundle and say where it is.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs" --target Orvane_VST3 Orvane_Standalone orvane-hostcheck

artefacts=build/source/Orvane_artefacts/Release
vst3_dir="$HOME/.vst3"
bin_dir="$HOME/.local/bin"
mkdir -p "$vst3_dir" "$bin_dir"
rm -rf "$vst3_dir/Orvane.vst3"
cp -R "$artefacts/VST3/Orvane.vst3" "$vst3_dir/"
install -m 755 "$artefacts/Standalone/Orvane" "$bin_dir/Orvane"
echo "installed: $vst3_dir/Orvane.vst3"
echo "installed: $bin_dir/Orvane (standalone)"
echo

build/tools/hostcheck/orvane-hostcheck --verbose "$vst3_dir/Orvane.vst3"

# The product for Windows hosts: the 64-bit Windows bundle, cross-built.
echo
./scripts/build-windows.sh
echo "Windows: copy $(pwd)/build-windows/source/Orvane_artefacts/Release/VST3/Orvane.vst3"
echo "         to C:\\Program Files\\Common Files\\VST3 on the Windows machine."
