#!/usr/bin/env bash
# Runs the field's acceptance tools on a built VST3 bundle, each only when it is
# on this machine (neither is part of the project or of its CI):
#   ORVANE_VST3_VALIDATOR  Steinberg's VST3 validator (the SDK's "validator"),
#                          run in extensive mode.
#   ORVANE_PLUGINVAL       pluginval, run at ORVANE_PLUGINVAL_STRICTNESS (10) with
#                          ORVANE_PLUGINVAL_SEEDS random seeds (20), 1 to N.
# Usage: scripts/run-validators.sh [PATH/TO/Orvane.vst3]
# (default: the bundle of the Release build in build/). Exits non-zero when a
# tool that ran reports a failure, or when neither tool is given.
set -euo pipefail
cd "$(dirname "$0")/.."

bundle="${1:-build/source/Orvane_artefacts/Release/VST3/Orvane.vst3}"
if [[ ! -d "$bundle" ]]; then
    echo "run-validators: no bundle at $bundle (build the Orvane_VST3 target first)" >&2
    exit 2
fi
bundle="$(cd "$bundle" && pwd)"

strictness="${ORVANE_PLUGINVAL_STRICTNESS:-10}"
seeds="${ORVANE_PLUGINVAL_SEEDS:-20}"
ran=0
failed=0

# Headless: the editor tests need a display.
with_display() {
    if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run > /dev/null; then
        xvfb-run -a "$@"
    else
        "$@"
    fi
}

if [[ -n "${ORVANE_VST3_VALIDATOR:-}" ]]; then
    ran=1
    log="$(mktemp)"
    echo "== VST3 validator (extensive): $bundle"
    if with_display "$ORVANE_VST3_VALIDATOR" -e "$bundle" > "$log" 2>&1; then status=0; else status=$?; fi
    grep -E 'Result:|Failed' "$log" || true
    if [[ $status -ne 0 ]] || ! grep -qE 'Result: [0-9]+ tests passed, 0 tests failed' "$log"; then
        echo "   FAILED (exit $status); full output: $log"
        failed=1
    else
        echo "   passed"
        rm -f "$log"
    fi
else
    echo "== VST3 validator: skipped (set ORVANE_VST3_VALIDATOR to the validator program)"
fi

if [[ -n "${ORVANE_PLUGINVAL:-}" ]]; then
    ran=1
    echo "== pluginval, strictness $strictness, seeds 1 to $seeds: $bundle"
    bad_seeds=()
    for seed in $(seq 1 "$seeds"); do
        log="$(mktemp)"
        if with_display "$ORVANE_PLUGINVAL" --strictness-level "$strictness" --random-seed "$seed" \
                --timeout-ms 600000 --validate "$bundle" > "$log" 2>&1; then
            rm -f "$log"
        else
            bad_seeds+=("$seed ($log)")
        fi
    done
    if [[ ${#bad_seeds[@]} -eq 0 ]]; then
        echo "   passed for all $seeds seeds"
    else
        echo "   FAILED for seed(s): ${bad_seeds[*]}"
        failed=1
    fi
else
    echo "== pluginval: skipped (set ORVANE_PLUGINVAL to the pluginval program)"
fi

if [[ $ran -eq 0 ]]; then
    echo "run-validators: neither tool is set; nothing was checked" >&2
    exit 2
fi
exit $failed
