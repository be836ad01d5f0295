#!/usr/bin/env bash
# Configures (Ninja, Release), builds everything and runs every test.
# BUILD_DIR chooses the build directory (default: build); JOBS the number of
# build jobs and of tests run at once (default: all cores, nproc); further
# arguments go to the CMake configure step, e.g.
# -DKVPARSER_SANITIZE=address,undefined.
#   JOBS=4 ./run-tests.sh
set -euo pipefail
cd "$(dirname "$0")"

build_dir="${BUILD_DIR:-build}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "run-tests.sh: JOBS must be a whole number of 1 or more, not '$jobs'" >&2
    exit 2
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs"
