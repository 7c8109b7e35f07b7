#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on
# a scratch copy of its seed corpus (fuzz/corpus/<name>); fails on a finding.
#   scripts/run-fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=$(realpath -m "${FUZZ_BUILD:-build-fuzz}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavi-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if ! { cmake -S . -B "$build" -G Ninja -DTAVI_FUZZ=ON -DTAVI_TESTS=OFF \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
       cmake --build "$build" -j "$(nproc)"; } >"$scratch/build.log" 2>&1; then
    tail -40 "$scratch/build.log"
    exit 1
fi
status=0
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target"); name=${name#fuzz_}
    mkdir -p "$scratch/$name"
    cp fuzz/corpus/"$name"/* "$scratch/$name/" 2>/dev/null || true
    if (cd "$scratch" && "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
            "$scratch/$name" >"$scratch/$name.log" 2>&1); then
        echo "fuzz $name: $(grep -Eo 'Done [0-9]+ runs' "$scratch/$name.log" || echo done)"
    else
        echo "fuzz $name: FAILED"; tail -40 "$scratch/$name.log"; status=1
    fi
done
exit $status
