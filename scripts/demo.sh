#!/usr/bin/env bash
# Builds the Octave plug-ins of vorta and runs examples/demo.m in GNU Octave:
# the progress table of one solve, then vorta against Octave's qp on a few
# thousand random problems (answers and time per call), and vorta_batch on
# the same problems in one call.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh demo

# A tree of its own without the tests: the demo profile has no GoogleTest,
# and build/ stays as scripts/test.sh configures it.
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTA_BUILD_TESTS=OFF
# Everything a user installs, so that `cmake --install build-demo` works next.
cmake --build build-demo
octave-cli --no-gui --norc --no-history --path build-demo/octave/n2:build-demo/octave examples/demo.m
