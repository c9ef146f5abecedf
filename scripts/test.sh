#!/usr/bin/env bash
# The tests: install the packages, build everything, run every test through CTest,
# run the processor tests again under the sanitizers, cross-build the engine
# with its tests for 64-bit ARM and run them under qemu, then cross-build the
# Windows bundle and check it (under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

# One compiler cache for every tree this script builds, and for other clones beside this one.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"

# The processor tests again under AddressSanitizer and UndefinedBehaviorSanitizer:
# the fuzzing of saved states and preset files is what they are for; the fuzzing
# of saved states through VST3 hosting, with the VST3 bundle it loads; and the LV2
# bundle's state restore (with its fuzzing) and unconnected side-chain through
# lilv, with the LV2 bundle built here; and the engine tests with the golden
# renders, for the vectorised paths. Only those programs are built here.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON -DORVANE_BUILD_BENCHMARKS=OFF
cmake --build build-sanitize --parallel "$jobs" --target orvane_processor_tests orvane_state_fuzz_tests orvane_lv2_tests orvane_engine_tests orvane_golden_tests
ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" --label-regex 'processor|state-fuzz|engine|golden'
ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" --tests-regex '^Lv2(State|SideChain)[.]'

# Under ThreadSanitizer: the processor tests (among them the state, the slots, the
# preset name and the assistant used from several threads while audio runs and
# the editor ticks), the fuzzing of saved states, the host tests and the editor
# in a host's window through VST3 hosting, the strict host (all with the VST3
# bundle they load), and the LV2 tests (with the LV2 bundle). Any report fails
# the test that made it.
# Fewer fuzzed states than above: this build runs several times slower, and
# the fuzzing is here for the threads, not for the inputs. The suppressions are
# for races inside the framework only, each with its reason.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TSAN=ON -DORVANE_BUILD_BENCHMARKS=OFF
cmake --build build-tsan --parallel "$jobs" --target orvane_processor_tests orvane_state_fuzz_tests orvane_host_tests orvane_host_editor_tests orvane_strict_host_tests orvane_lv2_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan-suppressions.txt"
ORVANE_STATE_FUZZ_COUNT=2000 ORVANE_LV2_STATE_FUZZ_COUNT=2000 \
    ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --timeout 900 --label-regex '^(processor|state-fuzz|host|editor-host|strict-host|lv2)$'
unset TSAN_OPTIONS

# The engine, its tests and the golden renders cross-built for 64-bit ARM (the
# NEON paths) and run under qemu.
./scripts/test-arm.sh

# The Windows bundle, cross-built, with its checks and the host check under Wine.
./scripts/build-windows.sh
ctest --test-dir build-windows --output-on-failure --parallel "$jobs"
