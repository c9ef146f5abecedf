#!/usr/bin/env bash
# Cross-builds the 64-bit Windows Orvane.vst3 (with the Windows standalone app)
# and the host check as a Windows program into build-windows/, with Debian's
# mingw-w64 and Debian's JUCE.
#
# Debian ships no Windows builds of zlib, libpng and libjpeg, which the
# framework links, so they are built here first, as static libraries, from
# Debian's own source packages with the same toolchain. The source packages
# come through apt with a private list of deb-src entries kept in
# build-windows/deps/apt (the twins of this machine's Debian archive entries):
# the system's apt configuration is not changed. The libraries are kept in
# build-windows/deps/prefix and rebuilt only when this script or the toolchain
# file changes, or when that folder is removed.
#
# Afterwards `ctest --test-dir build-windows` checks the DLL's entry points and
# the binaries' imports, and runs the host check on the Windows bundle and the
# preset-folder check under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_dir="$root/build-windows"
deps_dir="$build_dir/deps"
prefix="$deps_dir/prefix"
toolchain="$root/cmake/toolchains/x86_64-w64-mingw32.cmake"
triple=x86_64-w64-mingw32
jobs=$(nproc 2>/dev/null || echo 2)

fail()
{
    echo "build-windows: $*" >&2
    exit 1
}

# --- what the Windows build needs, named by the Debian package that has it ---

missing_packages=()
need_program()
{
    local program=$1 package=$2
    if ! command -v "$program" >/dev/null 2>&1; then
        missing_packages+=("$package")
    fi
}

need_program cmake cmake
need_program make build-essential
need_program "$triple-gcc-posix" g++-mingw-w64-x86-64-posix
need_program "$triple-g++-posix" g++-mingw-w64-x86-64-posix
need_program "$triple-windres" binutils-mingw-w64-x86-64
need_program "$triple-objdump" binutils-mingw-w64-x86-64
need_program apt-get apt
need_program dpkg-source dpkg-dev
need_program xvfb-run xvfb
need_program xauth xauth
if ! command -v wine64 >/dev/null 2>&1 && [ ! -x /usr/lib/wine/wine64 ]; then
    missing_packages+=(wine64)
fi

# The engine's SIMD library is header-only: the cross build takes the build machine's headers.
if [ ! -f /usr/include/xsimd/xsimd.hpp ]; then
    missing_packages+=(libxsimd-dev)
fi

juce_dir=$(dirname "$(ls -d /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake 2>/dev/null | sort -V | tail -n 1)" 2>/dev/null || true)
if [ -z "$juce_dir" ] || [ ! -f "$juce_dir/JUCEConfig.cmake" ]; then
    missing_packages+=(juce-modules-source)
fi

if [ ${#missing_packages[@]} -gt 0 ]; then
    mapfile -t missing_packages < <(printf '%s\n' "${missing_packages[@]}" | sort -u)
    fail "the Windows build needs the Debian packages: ${missing_packages[*]} (./scripts/install-deps.sh installs them)"
fi

# --- static zlib, libpng and libjpeg for Windows from Debian's source packages ---

source_packages=(zlib libpng1.6 libjpeg-turbo)
stamp="$prefix/built-from"

# The deb-src twins of this machine's Debian archive entries (deb822 and
# one-line forms); falls back to the main archive for this release.
write_source_entries()
{
    local parts=$1
    local file
    rm -f "$parts"/*
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk '
            function flush() {
                if (isDeb && isDebian && enabled) {
                    print "Types: deb-src"
                    printf "%s", body
                    print ""
                }
                isDeb = 0; isDebian = 0; enabled = 1; body = ""
            }
            BEGIN { enabled = 1 }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            tolower($1) == "types:" { for (i = 2; i <= NF; ++i) if ($i == "deb") isDeb = 1; next }
            tolower($1) == "enabled:" { if (tolower($2) == "no") enabled = 0; next }
            tolower($1) == "uris:" { if ($0 ~ /debian/) isDebian = 1 }
            { body = body $0 "\n" }
            END { flush() }
        ' "$file" >>"$parts/debian-src.sources"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -n -E 's/^[[:space:]]*deb[[:space:]]+(.*debian.*)$/deb-src \1/p' "$file" >>"$parts/debian-src.list"
    done
    if [ ! -s "$parts/debian-src.sources" ] && [ ! -s "$parts/debian-src.list" ]; then
        local codename
        codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
        [ -n "$codename" ] || fail "no Debian archive entry in /etc/apt and no release codename in /etc/os-release"
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\n' \
            "$codename" "$codename" >"$parts/debian-src.sources"
    fi
}

fetch_sources()
{
    local apt_dir="$deps_dir/apt"
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    write_source_entries "$apt_dir/sources.list.d"

    local apt_options=(
        -o "Dir::Etc::SourceList=/dev/null"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
    )
    if [ "$(id -u)" -eq 0 ]; then
        # The files land in our own folder, which apt's download user may not be able to write.
        apt_options+=(-o "APT::Sandbox::User=root")
    fi

    echo "build-windows: fetching Debian's source packages ${source_packages[*]}"
    apt-get -q "${apt_options[@]}" update >"$deps_dir/logs/apt-update.log" 2>&1 \
        || { tail -n 20 "$deps_dir/logs/apt-update.log" >&2; fail "could not read the Debian archive's source index (log: $deps_dir/logs/apt-update.log)"; }
    rm -rf "$deps_dir/src"
    mkdir -p "$deps_dir/src"

    local package log suite
    log="$deps_dir/logs/apt-source.log"
    : >"$log"
    for package in "${source_packages[@]}"; do
        # The newest version first; when a site holds the index but not the
        # files (some mirrors carry no security sources), the newest that can
        # be fetched from another suite.
        local fetched=no
        for suite in $(apt-cache "${apt_options[@]}" madison "$package" \
                           | awk -F'|' '$3 ~ /Sources *$/ { v = $2; gsub(/ /, "", v); split($3, w, " "); split(w[2], s, "/"); print v, s[1] }' \
                           | sort -k1,1Vr | awk '!seen[$2]++ { print $2 }'); do
            if (cd "$deps_dir/src" && apt-get -q "${apt_options[@]}" source "$package/$suite") >>"$log" 2>&1; then
                fetched=yes
                break
            fi
            rm -rf "$deps_dir/src/$package"-* "$deps_dir/src/$package"_*
        done
        if [ "$fetched" != yes ]; then
            tail -n 20 "$log" >&2
            fail "could not fetch Debian's source package $package (is the Debian archive reachable? log: $log)"
        fi
    done
}

source_tree()
{
    local package=$1 tree
    tree=$(find "$deps_dir/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | sort | tail -n 1)
    [ -n "$tree" ] || fail "Debian's source package $package did not unpack into $deps_dir/src"
    echo "$tree"
}

# Configures and builds one library with the Windows toolchain; the log is
# shown only when it fails.
build_library()
{
    local package=$1 target=$2
    shift 2
    local tree log
    tree=$(source_tree "$package")
    log="$deps_dir/logs/$package.log"
    echo "build-windows: building $target from $(basename "$tree")"
    rm -rf "$deps_dir/build/$package"
    if ! {
        cmake -S "$tree" -B "$deps_dir/build/$package" \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" \
            && cmake --build "$deps_dir/build/$package" --parallel "$jobs" --target "$target"
    } >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        fail "building $target for Windows from Debian's source package $package failed (log: $log)"
    fi
}

build_image_libraries()
{
    rm -rf "$prefix"
    mkdir -p "$deps_dir/logs" "$prefix/lib" "$prefix/include"
    fetch_sources

    local zlib_tree png_tree jpeg_tree
    zlib_tree=$(source_tree zlib)
    png_tree=$(source_tree libpng1.6)
    jpeg_tree=$(source_tree libjpeg-turbo)

    build_library zlib zlibstatic
    cp "$deps_dir/build/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
    cp "$zlib_tree/zlib.h" "$deps_dir/build/zlib/zconf.h" "$prefix/include/"

    build_library libpng1.6 png_static \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
    cp "$deps_dir/build/libpng1.6/libpng16.a" "$prefix/lib/"
    cp "$png_tree/png.h" "$png_tree/pngconf.h" "$deps_dir/build/libpng1.6/pnglibconf.h" "$prefix/include/"

    # No SIMD: it needs an assembler the project does not otherwise use, and the
    # plug-in decodes no JPEG on the audio path.
    build_library libjpeg-turbo jpeg-static \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
    cp "$deps_dir/build/libjpeg-turbo/libjpeg.a" "$prefix/lib/"
    cp "$jpeg_tree/jpeglib.h" "$jpeg_tree/jmorecfg.h" "$jpeg_tree/jerror.h" "$jpeg_tree/jpegint.h" "$deps_dir/build/libjpeg-turbo/jconfig.h" "$prefix/include/"
    # The framework includes jpeglib.h inside a namespace of its own after
    # windows.h and then names that namespace's `boolean`, so the typedef must
    # not be skipped when windows.h has declared one (an identical typedef is
    # legal C and C++). The library itself was compiled with its own copy.
    sed -i -E '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n(typedef unsigned char boolean;)\n#endif/\1/}' "$prefix/include/jconfig.h"
    grep -q -x 'typedef unsigned char boolean;' "$prefix/include/jconfig.h" \
        && ! grep -q '__RPCNDR_H__' "$prefix/include/jconfig.h" \
        || fail "libjpeg's jconfig.h for Windows no longer has the expected boolean typedef; adjust scripts/build-windows.sh"

    { echo "$recipe"; find "$deps_dir/src" -maxdepth 1 -name '*.dsc' -printf '%f\n' | sed 's/\.dsc$//' | sort; } >"$stamp"
    echo "build-windows: built the Windows image libraries from $(tail -n +2 "$stamp" | tr '\n' ' ')"
}

# The libraries are rebuilt whenever this script or the toolchain changes.
recipe="recipe $(cat "$0" "$toolchain" | sha256sum | cut -c1-16)"
if [ -f "$stamp" ] && [ "$(head -n 1 "$stamp")" = "$recipe" ] \
    && [ -f "$prefix/lib/libz.a" ] && [ -f "$prefix/lib/libpng16.a" ] && [ -f "$prefix/lib/libjpeg.a" ]; then
    echo "build-windows: reusing the Windows image libraries in $prefix ($(tail -n +2 "$stamp" | tr '\n' ' '))"
else
    build_image_libraries
fi

# --- the plug-in and the host check for Windows ---

cmake -S "$root" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DJUCE_DIR="$juce_dir" \
    -DORVANE_WINDOWS_DEPS_PREFIX="$prefix" \
    -DORVANE_BUILD_TESTS=OFF \
    -DORVANE_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --parallel "$jobs"

bundle="$build_dir/source/Orvane_artefacts/Release/VST3/Orvane.vst3"
[ -f "$bundle/Contents/x86_64-win/Orvane.vst3" ] || fail "the build finished without $bundle/Contents/x86_64-win/Orvane.vst3"
echo "build-windows: Windows VST3 bundle: $bundle"
echo "build-windows: Windows host check:  $build_dir/tools/hostcheck/orvane-hostcheck.exe"
