#!/usr/bin/env bash
# Configures build/ (Linux), build-arm64/ (arm64 Linux, run under qemu-user),
# build-windows/ (Windows x64, run under wine),
# build-sanitize/ (Linux with sanitizers and the fuzzer) and build-tsan/ (the
# threaded batch under ThreadSanitizer), builds everything and runs every test,
# then builds the Python package into build/venv and runs its tests.
# Every test carries a time limit of its own (cmake/timeouts.cmake); --timeout
# is the limit of one that might not.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300

# arm64 Linux: cross-built with Debian's aarch64 compiler, the tests run
# under qemu-user, the corpus's bits checked against build/'s.
scripts/arm64.sh

# Python: the package as `pip install` builds it, in a virtual environment
# with its test extras; pytest compares every result with the C library of
# build/ (any failure, or no test run, fails this script).
python_start=$SECONDS
[ -x build/venv/bin/python ] || python3 -m venv build/venv
build/venv/bin/python -m pip install -q --upgrade pip
build/venv/bin/python -m pip install -q ".[test]"
test -e build/libvorta.so || { echo "no build/libvorta.so to compare the Python results with" >&2; exit 1; }
VORTA_C_LIBRARY="$PWD/build/libvorta.so" build/venv/bin/python -m pytest -q -p no:cacheprovider tests/python
echo "Python package build and tests: $((SECONDS - python_start)) s"

# Windows x64: the same sources cross-built with MinGW-w64; the tests run
# under wine, in a prefix inside build-windows/.
windows_start=$SECONDS
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
cmake --build build-windows
echo "Windows configure and build (with the wine prefix): $((SECONDS - windows_start)) s"
ctest --test-dir build-windows --output-on-failure -j "$(nproc)" --timeout 300

# Hardening: the unit and plug-in tests again with ASan and UBSan (any report
# fails), and the gateway fuzzer for a minute from its seeds (clang, libFuzzer).
sanitize_start=$SECONDS
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORTA_FUZZ=ON
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)" --timeout 300
echo "Sanitizer build, tests and fuzz run: $((SECONDS - sanitize_start)) s"

# Data races: the batch tests alone, with ThreadSanitizer (any report fails).
tsan_start=$SECONDS
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_COMPILER=clang++ -DVORTA_TSAN=ON
cmake --build build-tsan --target vorta_batch_unit_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L batch --output-on-failure -j "$(nproc)" --timeout 300
echo "ThreadSanitizer build and batch tests: $((SECONDS - tsan_start)) s"
