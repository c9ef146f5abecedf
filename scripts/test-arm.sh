#!/usr/bin/env bash
# Cross-builds the engine, its tests and the golden renders for 64-bit ARM Linux
# into build-arm/ (Debian's g++-aarch64-linux-gnu; no framework, no plug-in) and
# runs them through CTest under qemu's user-mode emulation, so the NEON paths
# are held to the same tests and golden tolerance as the x86-64 ones.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_dir="$root/build-arm"
toolchain="$root/cmake/toolchains/aarch64-linux-gnu.cmake"
jobs=$(nproc 2>/dev/null || echo 2)

missing_packages=()
command -v cmake >/dev/null 2>&1 || missing_packages+=(cmake)
command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || missing_packages+=(g++-aarch64-linux-gnu)
if ! command -v qemu-aarch64-static >/dev/null 2>&1 && ! command -v qemu-aarch64 >/dev/null 2>&1; then
    missing_packages+=(qemu-user-static)
fi
# Header-only, so the build machine's copy serves; googletest is compiled from Debian's sources.
[ -f /usr/include/xsimd/xsimd.hpp ] || missing_packages+=(libxsimd-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing_packages+=(googletest)
if [ ${#missing_packages[@]} -gt 0 ]; then
    echo "test-arm: the ARM build needs the Debian packages: ${missing_packages[*]} (./scripts/install-deps.sh installs them)" >&2
    exit 1
fi

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$root/.." && pwd)}"

cmake -S "$root" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DORVANE_ENGINE_ONLY=ON \
    -DORVANE_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --parallel "$jobs"
# A hang under emulation fails its own test, not the run (the slowest take well under a minute).
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 300
