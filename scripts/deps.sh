#!/usr/bin/env bash
# Installs the Debian 12 packages that a profile of vorta's scripts needs:
#   scripts/deps.sh [demo|test] [PACKAGE...]
#   demo  scripts/demo.sh: a compiler, CMake, Ninja, Octave and its headers
#   test  (the default) everything scripts/test.sh builds and runs
# Further packages named after the profile are added (bench/run.sh does this).
# As root it installs what is missing; otherwise it prints the command.
set -euo pipefail

demo=(g++ cmake ninja-build octave octave-dev)
# On top of the demo: GoogleTest (its sources build it for the Windows tree),
# Google Benchmark and callgrind's header for bench/, which builds with the
# tree, readelf, MinGW-w64 and wine, the aarch64 cross compiler and qemu-user
# (also older x86 processors, for the choice of lanes),
# clang with the sanitizer and libFuzzer runtimes, and Python with venv and
# its headers for the Python package (pip brings the rest into build/venv).
test=("${demo[@]}" libgtest-dev googletest libbenchmark-dev valgrind binutils pkg-config
      g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine64 wine
      g++-aarch64-linux-gnu libc6-dev-arm64-cross binutils-aarch64-linux-gnu qemu-user-static
      clang libclang-rt-14-dev python3 python3-venv python3-dev)

profile=test
case "${1:-}" in
  demo|test) profile=$1; shift ;;
esac
if [ "$profile" = demo ]; then packages=("${demo[@]}"); else packages=("${test[@]}"); fi
packages+=("$@")

declare -A seen=()
missing=()
for p in "${packages[@]}"; do
  [ -n "${seen[$p]:-}" ] && continue
  seen[$p]=1
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
