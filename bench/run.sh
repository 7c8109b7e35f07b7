#!/usr/bin/env bash
# Builds the release binaries in their own build directory, then runs the
# benchmarks and prints their table. Options go to bench.py (--quick,
# --json FILE, --only SECTION,...). BENCH_BUILD sets the build directory
# (default build-bench).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${BENCH_BUILD:-$root/build-bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVI_TESTS=OFF >/dev/null
cmake --build "$build" --target tavi tavi-admin >/dev/null

# The C programs tavi is measured against are linked as tavi is: statically,
# position-independent (the floor also at a fixed address, for comparison).
# A toolchain that cannot link so links them as it can.
c_program() {
    local out=$1 source=$2 how=$3
    cc -O2 -Wall -Wextra "$how" -o "$out" "$source" 2>/dev/null ||
        cc -O2 -Wall -Wextra -static -o "$out" "$source" 2>/dev/null ||
        cc -O2 -Wall -Wextra -o "$out" "$source"
}
c_program "$build/bench-floor" "$here/baseline.c" -static-pie
c_program "$build/bench-floor-fixed" "$here/baseline.c" -static
c_program "$build/bench-whole-job" "$here/whole_job.c" -static-pie
cc -O2 -Wall -Wextra -o "$build/bench-rusage-run" "$here/rusage_run.c"

exec python3 "$here/bench.py" --tavi "$build/tavi" --tavi-admin "$build/tavi-admin" \
    --floor "$build/bench-floor" --floor-fixed "$build/bench-floor-fixed" \
    --whole-job "$build/bench-whole-job" --rusage-run "$build/bench-rusage-run" "$@"
