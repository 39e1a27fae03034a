#!/usr/bin/env bash
# Runs one fuzz harness for as long as asked and prints its coverage:
#   fuzz/run.sh <harness> <seconds> [more libFuzzer options]
# Harnesses: rcn fact_group fact_primitives fact_solution importer.
# The harnesses are built with clang in build-fuzz (AddressSanitizer + UndefinedBehaviorSanitizer
# + libFuzzer). The run starts from the seed corpus (fuzz/corpus/<harness>) and every kept crasher
# (fuzz/regressions/<harness>); what it finds new goes to build-fuzz/fuzz-corpus/<harness>, which
# later runs go on from, so the committed corpus stays small. A crash, leak, timeout or
# over-large allocation stops the run with a non-zero exit and leaves the input in
# build-fuzz/fuzz-artifacts/<harness>/; copy it to fuzz/regressions/<harness>/ once fixed.
# Environment: FUZZ_BUILD (build folder, default build-fuzz), FUZZ_RSS_MB (memory limit of the
# process, default 2048), FUZZ_TIMEOUT (seconds one input may take, default 25), FUZZ_CORPUS
# (the folder new inputs go to, default build-fuzz/fuzz-corpus/<harness>).
set -euo pipefail
cd "$(dirname "$0")/.."
harnesses=(rcn fact_group fact_primitives fact_solution importer)
if [ $# -lt 2 ]; then
    echo "usage: fuzz/run.sh <harness> <seconds> [libFuzzer options]; harnesses: ${harnesses[*]}" >&2
    exit 2
fi
name=$1
seconds=$2
shift 2
if [[ ! " ${harnesses[*]} " =~ " ${name} " ]]; then
    echo "unknown harness \"$name\"; harnesses: ${harnesses[*]}" >&2
    exit 2
fi
build=${FUZZ_BUILD:-build-fuzz}
if [ ! -f "$build/build.ninja" ]; then
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DORVANTH_SANITIZE=ON -DORVANTH_FUZZ=ON -DORVANTH_TESTS=OFF -DORVANTH_BENCH=OFF "${launcher[@]}" >/dev/null
fi
cmake --build "$build" --target "fuzz_$name" -j "${FUZZ_JOBS:-2}" >/dev/null

root=$(pwd)
work=${FUZZ_CORPUS:-"$root/$build/fuzz-corpus/$name"}
artifacts="$root/$build/fuzz-artifacts/$name"
mkdir -p "$work" "$artifacts"
dict="$root/fuzz/$name.dict"
dict_option=()
[ -f "$dict" ] && dict_option=(-dict="$dict")
log="$root/$build/fuzz-$name.log"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
"$root/$build/fuzz/fuzz_$name" "$work" "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name" \
    "${dict_option[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -timeout="${FUZZ_TIMEOUT:-25}" \
    -artifact_prefix="$artifacts/" "$@" >"$log" 2>&1 || status=$?

# Coverage: libFuzzer's counters at the end (cov = covered edges, ft = features).
final=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
rate=$(grep -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}' || true)
peak=$(grep -E '^stat::peak_rss_mb' "$log" | awk '{print $2}' || true)
# Fork mode (-fork=N) prints no stat:: lines: take the runs from its last status line.
[ -z "$runs" ] && runs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$final")
cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$final")
ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$final")
corpus_files=$(find "$work" -type f | wc -l)
echo "fuzz $name: ${seconds}s, ${runs:-?} runs (${rate:-?}/s), coverage ${cov:-?} edges, ${ft:-?} features, corpus ${corpus_files} new inputs, peak ${peak:-?} MB"
if [ $status -ne 0 ]; then
    echo "fuzz $name FAILED (exit $status); the log is $log, the input in $artifacts:" >&2
    grep -E 'ERROR|invariant violated|SUMMARY|Test unit written|MS: ' "$log" | head -20 >&2 || true
    ls -t "$artifacts" | head -3 >&2
fi
exit $status
