#!/usr/bin/env bash
# Builds the release binary in its own build directory, then runs the
# benchmarks and prints their table. Options go to bench.py (--quick,
# --json FILE). BENCH_BUILD sets the build directory (default build-bench).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${BENCH_BUILD:-$root/build-bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVI_TESTS=OFF >/dev/null
cmake --build "$build" --target tavi >/dev/null
cc -O2 -Wall -Wextra -o "$build/bench-baseline" "$here/baseline.c"
cc -O2 -Wall -Wextra -o "$build/bench-rusage-run" "$here/rusage_run.c"

exec python3 "$here/bench.py" --tavi "$build/tavi" --baseline "$build/bench-baseline" \
    --rusage-run "$build/bench-rusage-run" "$@"
