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

# Every program measured is copied afresh, at each run, into one directory,
# as an installation writes it. How soon a program starts depends on how its
# file's pages lie in memory, which differs between a file a linker has just
# written and one written whole (and the linker rewrites tavi only when it
# changed): copied together, the door and the C programs start from files
# alike.
measured="$build/measured"
rm -rf "$measured"
mkdir -p "$measured"
for program in tavi tavi-admin bench-floor bench-floor-fixed bench-whole-job; do
    install -m 755 "$build/$program" "$measured/$program"
done

exec python3 "$here/bench.py" --tavi "$measured/tavi" --tavi-admin "$measured/tavi-admin" \
    --floor "$measured/bench-floor" --floor-fixed "$measured/bench-floor-fixed" \
    --whole-job "$measured/bench-whole-job" --rusage-run "$build/bench-rusage-run" "$@"
