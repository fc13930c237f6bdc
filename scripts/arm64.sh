#!/usr/bin/env bash
# arm64 Linux: the library, the plug-ins (against the stand-in host) and the
# tests cross-built in build-arm64/ with Debian's aarch64 compiler, and every
# test run under qemu-user. The outputs of a seeded corpus there must have
# the bits of this machine's build in build/, whose program for it is built
# here if need be. scripts/test.sh runs this; VORTA_JOBS caps the parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=${VORTA_JOBS:-$(nproc)}
start=$SECONDS
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target vorta_corpus_bits -j "$jobs"
cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/aarch64-linux-gnu.cmake" \
      -DVORTA_NATIVE_CORPUS_BITS="$PWD/build/tests/bits/vorta_corpus_bits"
cmake --build build-arm64 -j "$jobs"
echo "arm64 configure and build: $((SECONDS - start)) s"
ctest --test-dir build-arm64 --output-on-failure -j "$jobs" --timeout 300
echo "arm64 build and tests under qemu: $((SECONDS - start)) s"
