#!/usr/bin/env bash
# Checks the Debian package as a user gets it:
#
#   check-deb.sh PACKAGE.deb VERSION VST3_BUNDLE LV2_BUNDLE HOSTCHECK
#
# - the file list (dpkg-deb -c) is exactly: the VST3 bundle in /usr/lib/vst3 and
#   the LV2 bundle in /usr/lib/lv2, each with the same files as the build's
#   bundle; /usr/bin/orvane and /usr/bin/orvane-render; the desktop entry; the
#   copyright file and the changelog Debian asks for; and the folders that hold
#   them, all owned by root, programs 0755, everything else 0644;
# - the control fields, with the dependencies found by dpkg-shlibdeps;
# - lintian reports no error;
# - unpacked into a temporary folder (dpkg-deb -x), away from the build tree:
#   the renderer finds the package's own bundle by itself and renders, the host
#   check passes on the package's bundle, and lilv loads the LV2 bundle.
set -euo pipefail

if [ $# -ne 5 ]; then
    echo "usage: check-deb.sh PACKAGE.deb VERSION VST3_BUNDLE LV2_BUNDLE HOSTCHECK" >&2
    exit 2
fi
deb=$1 version=$2 vst3_bundle=$3 lv2_bundle=$4 hostcheck=$5

failures=0
fail()
{
    echo "FAILED: $*"
    failures=$((failures + 1))
}
pass()
{
    echo "ok: $*"
}

[ -f "$deb" ] || { echo "FAILED: no package at $deb"; exit 1; }
[ "$(basename "$deb")" = "orvane_${version}_amd64.deb" ] || fail "package file name $(basename "$deb")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- the file list ---

# What the package must hold: type, mode, owner and path of every entry.
{
    for folder in usr usr/bin usr/lib usr/lib/vst3 usr/lib/lv2 usr/share usr/share/applications usr/share/doc usr/share/doc/orvane; do
        echo "d drwxr-xr-x root/root ./$folder/"
    done
    echo "- -rwxr-xr-x root/root ./usr/bin/orvane"
    echo "- -rwxr-xr-x root/root ./usr/bin/orvane-render"
    echo "- -rw-r--r-- root/root ./usr/share/applications/orvane.desktop"
    echo "- -rw-r--r-- root/root ./usr/share/doc/orvane/copyright"
    echo "- -rw-r--r-- root/root ./usr/share/doc/orvane/changelog.gz"
    for bundle in "$vst3_bundle" "$lv2_bundle"; do
        case $bundle in
            *.vst3) place=usr/lib/vst3 ;;
            *) place=usr/lib/lv2 ;;
        esac
        name=$(basename "$bundle")
        (cd "$(dirname "$bundle")" && find "$name" -type d -printf "d drwxr-xr-x root/root ./$place/%p/\n" \
                                   && find "$name" -type f -printf "- -rw-r--r-- root/root ./$place/%p\n")
    done
} | sort >"$work/expected"

dpkg-deb -c "$deb" | awk '{ print substr($1, 1, 1), $1, $2, $6 }' | sort >"$work/listed"
if diff -u "$work/expected" "$work/listed" >"$work/list.diff"; then
    pass "file list: $(grep -c '^-' "$work/listed") files, exactly the two bundles, the two programs, the desktop entry, the copyright file and the changelog"
else
    fail "file list differs from what the package must hold (- expected, + in the package):"
    sed 1,2d "$work/list.diff"
fi

# --- the control fields ---

field()
{
    dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = orvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project's is $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for library in libc6 libstdc++6 libasound2 libfreetype6 libpng16-16; do
    [[ ", $depends" == *", $library "* ]] || fail "Depends lacks $library (from the binaries): $depends"
done
pass "control: orvane $(field Version) $(field Architecture); Depends: $depends"

# --- lintian ---

if ! command -v lintian >/dev/null 2>&1; then
    fail "lintian is missing: install the Debian package lintian (./scripts/install-deps.sh installs it)"
else
    status=0
    lintian --no-cfg --fail-on error --display-level ">=warning" "$deb" >"$work/lintian" 2>&1 || status=$?
    if [ $status -eq 0 ] && ! grep -q '^E: ' "$work/lintian"; then
        pass "lintian: no error ($(grep -c '^W: ' "$work/lintian" || true) warning(s))"
        sed 's/^/    /' "$work/lintian"
    else
        fail "lintian reports errors:"
        cat "$work/lintian"
    fi
fi

# --- the unpacked package, away from the build tree ---

root="$work/unpacked root"
dpkg-deb -x "$deb" "$root"
render="$root/usr/bin/orvane-render"
bundle="$root/usr/lib/vst3/Orvane.vst3"

# No folder of the build may be named in the programs' run paths.
for program in "$root/usr/bin/orvane" "$render" "$bundle"/Contents/*/*.so "$root"/usr/lib/lv2/Orvane.lv2/*.so; do
    if readelf -d "$program" | grep -q -E 'R(UN)?PATH'; then
        fail "$program has a run path: $(readelf -d "$program" | grep -E 'R(UN)?PATH')"
    fi
    if LD_LIBRARY_PATH= ldd "$program" | grep -q "not found"; then
        fail "$program lacks libraries: $(ldd "$program" | grep 'not found')"
    fi
done

if HOME="$work/home" "$render" --demo "$work/demo.wav" >"$work/render.log" 2>&1 \
    && HOME="$work/home" "$render" "$work/demo.wav" "$work/rendered.wav" --preset "Podcast / Voice-Over" --align >>"$work/render.log" 2>&1; then
    if grep -q -F "plug-in     Orvane $version by Brenmark, $bundle" "$work/render.log" && [ -s "$work/rendered.wav" ]; then
        pass "the unpacked renderer rendered through the unpacked bundle"
    else
        fail "the unpacked renderer did not use the unpacked bundle $bundle:"
        cat "$work/render.log"
    fi
else
    fail "the unpacked renderer failed:"
    cat "$work/render.log"
fi

if HOME="$work/home" "$hostcheck" "$bundle" >"$work/hostcheck.log" 2>&1 && grep -q "RESULT: all checks passed" "$work/hostcheck.log"; then
    pass "host check on the unpacked VST3 bundle: all checks passed"
else
    fail "host check on the unpacked VST3 bundle:"
    cat "$work/hostcheck.log"
fi

if command -v lv2info >/dev/null 2>&1; then
    if LV2_PATH="$root/usr/lib/lv2" lv2info urn:brenmark:orvane >"$work/lv2info.log" 2>&1 \
        && grep -q -E "^[[:space:]]*Name:[[:space:]]+Orvane$" "$work/lv2info.log"; then
        pass "lilv loads the unpacked LV2 bundle"
    else
        fail "lilv does not load the unpacked LV2 bundle:"
        cat "$work/lv2info.log"
    fi
fi

if [ $failures -eq 0 ]; then
    echo "RESULT: Debian package ok"
else
    echo "RESULT: $failures Debian package check(s) FAILED"
    exit 1
fi
