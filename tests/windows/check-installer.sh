#!/usr/bin/env bash
# Runs the Windows installer under Wine in a fresh private prefix, silently (/S),
# as a user's Windows would, and checks what it leaves behind:
#
#   check-installer.sh INSTALLER.exe HOSTCHECK.exe VST3_BUNDLE VERSION PREFIX
#
# - it installs the build's bundle (file for file) into %CommonProgramFiles%\VST3,
#   the app and the uninstaller into %ProgramFiles%\Brenmark\Orvane, a Start-menu
#   entry and an entry in the list of installed programs;
# - the Windows host check, given no path, finds the bundle where hosts look and
#   passes on it;
# - installing again over it upgrades in place (a file of an older bundle goes,
#   the version is the new one, the layout is unchanged);
# - the silent uninstaller removes all of it and nothing else: the drive and the
#   registry are as before the installation, and a preset file the user had
#   saved before is still there, unchanged;
# - uninstalling a second time, and uninstalling after files were removed by
#   hand, end without error and leave the same state.
#
# PREFIX is made anew on every run (and removed when everything passed); give
# it a path with spaces and non-ASCII characters to check that those work.
set -euo pipefail

if [ $# -ne 5 ]; then
    echo "usage: check-installer.sh INSTALLER.exe HOSTCHECK.exe VST3_BUNDLE VERSION PREFIX" >&2
    exit 2
fi
installer=$1 hostcheck=$2 built_bundle=$3 version=$4 prefix=$5
wine_run=$(dirname "$0")/run-under-wine.sh

[ -f "$installer" ] || { echo "FAILED: no installer at $installer (cpack -G NSIS in the Windows build makes it)"; exit 1; }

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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf "$prefix" "$prefix.log"
"$wine_run" "$prefix" cmd.exe /c ver >/dev/null
drive="$prefix/drive_c"
# The first match only (-quit): "| head -n 1" could end find with a closed pipe,
# which pipefail and set -e turned into a silent exit now and then.
roaming=$(find "$drive/users" -mindepth 3 -maxdepth 3 -path '*/AppData/Roaming' ! -path '*/Public/*' -print -quit)
[ -n "$roaming" ] || { echo "FAILED: no user AppData\\Roaming folder in the Wine prefix"; exit 1; }

vst3_dir="$drive/Program Files/Common Files/VST3"
bundle="$vst3_dir/$(basename "$built_bundle")"
app_dir="$drive/Program Files/Brenmark/Orvane"
app_dir_windows='C:\Program Files\Brenmark\Orvane'
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Orvane.lnk"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Brenmark Orvane'

# A preset the user saved before installing.
preset_dir="$roaming/Brenmark/Orvane/Presets"
mkdir -p "$preset_dir"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<Orvane presetName="Mine"/>\n' >"$preset_dir/Mine.orvane"
cp "$preset_dir/Mine.orvane" "$work/preset"

# Everything an installer could have written: the drive (less Wine's own
# system folder and the temporary folders) and the uninstall entries.
snapshot()
{
    (cd "$drive" && find . -mindepth 1 ! -path './windows*' ! -path '*/Temp' ! -path '*/Temp/*' ! -path './uninstaller copy*' \
                        -printf '%y %p\n' | LC_ALL=C sort)
    registry_entry
}
registry_entry()
{
    # Wine's registry file doubles the backslashes and stamps each key with its time.
    key="[${uninstall_key//\\/\\\\}]" awk 'BEGIN { key = ENVIRON["key"] }
        index($0, key) == 1 { on = 1; print key; next } /^\[/ { on = 0 } on && /^"/ { print }' "$prefix/system.reg"
}
registry_value()
{
    registry_entry | sed -n "s/^\"$1\"=\(.*\)$/\1/p"
}
same_as_before()
{
    local what=$1
    snapshot >"$work/now"
    if diff -u "$work/before" "$work/now" >"$work/diff"; then
        pass "$what: the drive and the registry are as before the installation"
    else
        fail "$what: differs from before the installation (- before, + now):"
        sed 1,2d "$work/diff"
    fi
    if cmp -s "$work/preset" "$preset_dir/Mine.orvane"; then
        pass "$what: the user's preset file is still there, unchanged"
    else
        fail "$what: the user's preset file is gone or changed"
    fi
}
run_installer()
{
    local status=0
    "$wine_run" "$prefix" "$installer" /S || status=$?
    [ $status -eq 0 ] || fail "the installer ended with exit code $status"
}
run_uninstaller()
{
    # The uninstaller hands over to a copy of itself in the temporary folder;
    # the Wine wrapper waits for every program of the prefix to end.
    local status=0
    "$wine_run" "$prefix" "$app_dir_windows\\Uninstall.exe" /S || status=$?
    [ $status -eq 0 ] || fail "the uninstaller ended with exit code $status"
}

snapshot >"$work/before"
[ -z "$(registry_entry)" ] || fail "the fresh prefix already has an uninstall entry"

# --- install ---

run_installer
if [ -d "$bundle" ] && diff -r "$built_bundle" "$bundle" >"$work/bundle.diff"; then
    pass "the bundle is installed, file for file, in C:\\Program Files\\Common Files\\VST3"
else
    fail "the installed bundle is missing or differs from the build's:"
    cat "$work/bundle.diff" 2>/dev/null || true
fi
for file in Orvane.exe Uninstall.exe; do
    [ -f "$app_dir/$file" ] || fail "no $file in $app_dir_windows"
done
[ -f "$shortcut" ] || fail "no Start-menu entry (Orvane.lnk in the common Programs folder)"
[ "$(registry_value DisplayName)" = '"Orvane"' ] || fail "uninstall entry DisplayName: $(registry_value DisplayName)"
[ "$(registry_value DisplayVersion)" = "\"$version\"" ] || fail "uninstall entry DisplayVersion: $(registry_value DisplayVersion), the project's is $version"
[ "$(registry_value Publisher)" = '"Brenmark"' ] || fail "uninstall entry Publisher: $(registry_value Publisher)"
[[ "$(registry_value UninstallString)" == *'Program Files\\Brenmark\\Orvane\\Uninstall.exe'* ]] \
    || fail "uninstall entry UninstallString: $(registry_value UninstallString)"
[ $failures -eq 0 ] && pass "app, uninstaller, Start-menu entry and the uninstall entry (Orvane $version by Brenmark) are there"

status=0
"$wine_run" "$prefix" "$hostcheck" >"$work/hostcheck.log" 2>&1 || status=$?
if [ $status -eq 0 ] && grep -q 'found C:\\Program Files\\Common Files\\VST3\\Orvane.vst3' "$work/hostcheck.log" \
    && grep -q "RESULT: all checks passed" "$work/hostcheck.log"; then
    pass "the Windows host check found the installed bundle where hosts look and passed"
else
    fail "the Windows host check on the installed bundle (exit code $status):"
    cat "$work/hostcheck.log"
fi

# --- install again over it: an upgrade in place ---

snapshot >"$work/installed"
echo "left by an older version" >"$bundle/Contents/stale-file.txt"
"$wine_run" "$prefix" reg.exe add "HKLM\\$uninstall_key" /v DisplayVersion /d 0.0.1 /f >/dev/null 2>&1 \
    || fail "could not mark the installation as an older version"
run_installer
snapshot >"$work/upgraded"
if diff -u "$work/installed" "$work/upgraded" >"$work/upgrade.diff"; then
    pass "installing again upgrades in place: the older bundle's file is gone, the version is $version again, nothing else changed"
else
    fail "installing again over an installation (- first install, + after the upgrade):"
    sed 1,2d "$work/upgrade.diff"
fi

# --- uninstall, twice ---

mkdir -p "$drive/uninstaller copy"
cp "$app_dir/Uninstall.exe" "$drive/uninstaller copy/"
run_uninstaller
same_as_before "after uninstalling"

status=0
"$wine_run" "$prefix" 'C:\uninstaller copy\Uninstall.exe' /S "_?=$app_dir_windows" || status=$?
if [ $status -eq 0 ]; then
    pass "uninstalling a second time ends without error"
else
    fail "uninstalling a second time ended with exit code $status"
fi
same_as_before "after uninstalling twice"
rm -rf "$drive/uninstaller copy"

# --- uninstall after files were removed by hand ---

run_installer
rm -rf "$bundle" "$app_dir/Orvane.exe"
run_uninstaller
same_as_before "after uninstalling what was left of an installation"

if [ $failures -eq 0 ]; then
    # Kept after a failure, to look into.
    rm -rf "$prefix" "$prefix.log"
    echo "RESULT: Windows installer ok"
else
    echo "RESULT: $failures Windows installer check(s) FAILED"
    exit 1
fi
