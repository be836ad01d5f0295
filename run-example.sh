#!/usr/bin/env bash
# Builds the library and the example programs (no tests, no benchmarks) into
# build-example/ and runs kvcheck on two samples: a valid program, which it
# passes without a word, and one that fails, which it reports with the file,
# line and column of the fault. JOBS sets the number of build jobs
# (default: all cores, nproc), e.g. JOBS=4 ./run-example.sh.
set -euo pipefail
cd "$(dirname "$0")"

jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "run-example.sh: JOBS must be a whole number of 1 or more, not '$jobs'" >&2
    exit 2
fi

build=build-example
mkdir -p "$build"
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
echo "Building the library and the tools into $build/ (log: $build/build.log)"
if ! { cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DKVPARSER_BUILD_TESTS=OFF -DKVPARSER_BUILD_BENCH=OFF -DKVPARSER_BUILD_EXAMPLES=ON &&
       cmake --build "$build" -j "$jobs" --target kvcheck kvtok; } >"$build/build.log" 2>&1; then
    cat "$build/build.log"
    echo "The build failed." >&2
    exit 1
fi

kvcheck="$build/tools/kvcheck"
# Runs kvcheck on one sample, shows the command, its output and its status,
# and checks that the status is the one this sample should give.
check() {
    local expected=$1 sample=$2 status=0
    echo
    echo "\$ $kvcheck $sample"
    "$kvcheck" "$sample" || status=$?
    echo "(exit status $status)"
    [ "$status" -eq "$expected" ]
}

echo
echo "A valid program, examples/samples/hello.kv:"
sed 's/^/    /' examples/samples/hello.kv
check 0 examples/samples/hello.kv

echo
echo "A program that uses a name before its VAR, examples/samples/undeclared.kv:"
sed 's/^/    /' examples/samples/undeclared.kv
check 1 examples/samples/undeclared.kv
