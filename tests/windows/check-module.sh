#!/usr/bin/env bash
# Checks a Windows program or DLL built here, with the mingw objdump: that it
# imports only DLLs that every Windows installation has (nothing from the
# toolchain's runtime or a third-party library, which a user would not have),
# and, with --exports, that it exports exactly the names given.
#
#   check-module.sh OBJDUMP FILE [--exports "NAME ..."]
#
# Exits 0 when every check passes, 1 when one fails, 2 on a usage error.
set -euo pipefail

usage()
{
    echo "usage: check-module.sh OBJDUMP FILE [--exports \"NAME ...\"]" >&2
    exit 2
}

[ $# -ge 2 ] || usage
objdump=$1
file=$2
shift 2
check_exports=no
expected_exports=()
while [ $# -gt 0 ]; do
    case $1 in
        --exports)
            [ $# -ge 2 ] || usage
            check_exports=yes
            read -r -a expected_exports <<<"$2"
            shift 2
            ;;
        *) usage ;;
    esac
done

# DLLs of Windows itself (System32 on every supported version), in lower case.
system_dlls=(
    advapi32.dll avrt.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll d3d11.dll
    dbghelp.dll dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll iphlpapi.dll kernel32.dll msimg32.dll
    msvcrt.dll ntdll.dll ole32.dll oleaut32.dll opengl32.dll psapi.dll rpcrt4.dll secur32.dll setupapi.dll
    shell32.dll shlwapi.dll ucrtbase.dll user32.dll userenv.dll usp10.dll uxtheme.dll version.dll
    winhttp.dll wininet.dll winmm.dll winspool.drv ws2_32.dll wsock32.dll
)

# Whether the first argument is one of the others. (Not printf | grep -q: grep
# leaves at its first match, printf can then die of a closed pipe, and with
# pipefail a name on the list would read as missing now and then.)
listed()
{
    local wanted=$1 name
    shift
    for name in "$@"; do
        [[ $name == "$wanted" ]] && return 0
    done
    return 1
}

headers=$("$objdump" -p "$file") || { echo "check-module: cannot read $file" >&2; exit 2; }
name=$(basename "$file")
failures=0

mapfile -t imports < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
echo "$name imports: ${imports[*]:-nothing}"
for dll in "${imports[@]}"; do
    lower=${dll,,}
    # The Universal CRT's API sets are part of Windows 10 and later.
    if ! listed "$lower" "${system_dlls[@]}" && [[ $lower != api-ms-win-* ]]; then
        echo "  imports a DLL that is not part of Windows: $dll"
        failures=$((failures + 1))
    fi
done

if [ "$check_exports" = yes ]; then
    mapfile -t exports < <(awk '
        /\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
        inside && /^[[:space:]]*$/ { inside = 0 }
        inside { sub(/^[[:space:]]*\[ *[0-9]+\][[:space:]]*/, ""); print }
    ' <<<"$headers" | sort)
    # Every entry of the address table, so that an export by ordinal alone counts too.
    address_entries=$(grep -c -E '^[[:space:]]*\[ *[0-9]+\] \+base\[' <<<"$headers" || true)
    echo "$name exports: ${exports[*]:-nothing} ($address_entries in the address table)"

    mapfile -t expected < <(printf '%s\n' "${expected_exports[@]}" | sort)
    for export in "${exports[@]}"; do
        if ! listed "$export" "${expected[@]}"; then
            echo "  unexpected export: $export"
            failures=$((failures + 1))
        fi
    done
    for export in "${expected[@]}"; do
        if ! listed "$export" "${exports[@]}"; then
            echo "  missing export: $export"
            failures=$((failures + 1))
        fi
    done
    if [ "$address_entries" -ne "${#expected[@]}" ]; then
        echo "  the export address table has $address_entries entries, expected ${#expected[@]}"
        failures=$((failures + 1))
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$name: $failures problem(s)"
    exit 1
fi
echo "$name: ok"
