#!/usr/bin/env bash
# Configures (Ninja, Release), builds everything and runs every test.
# BUILD_DIR chooses the build directory (default: build); further arguments
# go to the CMake configure step, e.g. -DKVPARSER_SANITIZE=address,undefined.
set -euo pipefail
cd "$(dirname "$0")"

build_dir="${BUILD_DIR:-build}"
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs"
