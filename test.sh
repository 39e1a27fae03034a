#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure-deps.sh
ensure_deps
# The glTF validator the export tests run, installed into tools/node from its lock file when
# missing (node and npm come from ensure_deps).
if command -v npm >/dev/null && [ ! -f tools/node/node_modules/gltf-validator/package.json ]; then
    (cd tools/node && npm ci --no-audit --no-fund --loglevel=error)
fi
# Every fuzz harness runs from the seeds and kept crashers with a fixed random seed, a fresh
# corpus folder and a fixed number of runs (about 25 s each here; FUZZ_SECONDS caps the time),
# so that a fault on a known input, or one found within that short search, stops the run.
# Searching for new faults is a longer run: fuzz/run.sh <harness> <seconds>.
# Skipped only where clang's libFuzzer is missing.
if command -v clang++ >/dev/null && [ "${FUZZ_SECONDS:-60}" != 0 ]; then
    declare -A fuzz_runs=([rcn]=20000 [fact_group]=200000 [fact_primitives]=2000000
                          [fact_solution]=150000 [importer]=500)
    for harness in rcn fact_group fact_primitives fact_solution importer; do
        fresh=$(mktemp -d)
        FUZZ_CORPUS="$fresh" FUZZ_JOBS="$(nproc)" fuzz/run.sh "$harness" "${FUZZ_SECONDS:-60}" \
            -seed=1 -runs="${fuzz_runs[$harness]}" || { rm -rf "$fresh"; exit 1; }
        rm -rf "$fresh"
    done
else
    echo "fuzz: skipped (no clang++ or FUZZ_SECONDS=0)"
fi
build=build-test
launcher=()
# A compiler cache, when the machine has one, makes rebuilds of unchanged sources free.
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTH_SANITIZE=ON \
    -DORVANTH_TESTS=ON -DORVANTH_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure -j "$(nproc)"
