#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing vorta needs.
# As root it installs what is missing; otherwise it prints the command.
# Further packages named as arguments are added (bench/run.sh does this).
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libgtest-dev libbenchmark-dev binutils octave octave-dev googletest g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine64 wine clang libclang-rt-14-dev "$@")

missing=()
for p in "${packages[@]}"; do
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
