#!/usr/bin/env bash
# The main job: install the packages, build Release, install Orvane.vst3 into
# ~/.vst3, Orvane.lv2 into ~/.lv2 and the standalone app into ~/.local/bin, then
# load the installed bundle through the host check and print what a host sees,
# render the built-in demo signal through a factory preset into a WAV file, make
# the Debian package, cross-build the 64-bit Windows bundle and its installer,
# and last say where the two packages are.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs" --target Orvane_VST3 Orvane_LV2 Orvane_Standalone orvane-hostcheck orvane-render

artefacts=build/source/Orvane_artefacts/Release
vst3_dir="$HOME/.vst3"
lv2_dir="$HOME/.lv2"
bin_dir="$HOME/.local/bin"
mkdir -p "$vst3_dir" "$lv2_dir" "$bin_dir"
rm -rf "$vst3_dir/Orvane.vst3" "$lv2_dir/Orvane.lv2"
cp -R "$artefacts/VST3/Orvane.vst3" "$vst3_dir/"
cp -R "$artefacts/LV2/Orvane.lv2" "$lv2_dir/"
install -m 755 "$artefacts/Standalone/Orvane" "$bin_dir/Orvane"
echo "installed: $vst3_dir/Orvane.vst3"
echo "installed: $lv2_dir/Orvane.lv2"
echo "installed: $bin_dir/Orvane (standalone)"
echo

build/tools/hostcheck/orvane-hostcheck --verbose "$vst3_dir/Orvane.vst3"
echo

# The plug-in at work without a DAW: the built-in demo (drums and a voice-like
# line) through a factory preset, with a summary of levels and gain reduction.
render=build/tools/renderer/orvane-render
demo_dir=build/demo
demo_preset="Podcast / Voice-Over"
mkdir -p "$demo_dir"
"$render" --demo "$demo_dir/demo.wav"
"$render" "$demo_dir/demo.wav" "$demo_dir/demo-rendered.wav" --plugin "$vst3_dir/Orvane.vst3" --preset "$demo_preset" --align

# The Debian package of what was just built.
echo
(cd build && cpack -G DEB)
deb=$(ls -t build/packages/orvane_*_amd64.deb | head -n 1)

# The product for Windows hosts: the 64-bit Windows bundle, cross-built, and its installer.
echo
./scripts/build-windows.sh
(cd build-windows && cpack -G NSIS)
installer=$(ls -t build-windows/packages/Orvane-*-win64-setup.exe | head -n 1)

echo
echo "Debian package:    $(pwd)/$deb"
echo "                   install it with: sudo apt install $(pwd)/$deb"
echo "Windows installer: $(pwd)/$installer"
echo "                   run it on the Windows machine; it installs Orvane.vst3 into C:\\Program Files\\Common Files\\VST3"
