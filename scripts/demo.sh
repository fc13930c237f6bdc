#!/usr/bin/env bash
# Builds vorta and solves an example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target vorta_example
build/examples/vorta_example
