#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks
# need. Safe to run again: it only calls apt when something is missing.
# Run as root, or as a user who may use sudo.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake pkg-config git ccache
    # the framework (Debian's JUCE 7 with its VST3 SDK headers) and the libraries it links
    juce-modules-source libpng-dev libjpeg-dev zlib1g-dev libfreetype-dev libasound2-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libgl-dev
    # the engine's SIMD library (header-only; the Windows cross build uses the same headers)
    libxsimd-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # LV2: the plug-in standard's headers, and lilv (library and tools) for the LV2 checks
    lv2-dev liblilv-dev lilv-utils
    # a display for the editor and the standalone app where there is none
    xvfb xauth
    # the editor's default sans-serif typeface (a fresh machine may have no fonts at all)
    fonts-dejavu-core
    # the Windows build: cross compiler, Debian's source packages for the image libraries, Wine for the checks
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev wine64
    # the engine on 64-bit ARM: cross compiler, qemu to run its tests, googletest's sources to build for it
    g++-aarch64-linux-gnu qemu-user-static googletest
    # the packages: NSIS for the Windows installer, lintian to check the Debian package
    nsis lintian
    # a real DAW for the VST3 bundle: Ardour 7, run headless by its Lua interpreter, and Python for the test around it
    ardour python3
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#packages[@]} packages are installed"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
