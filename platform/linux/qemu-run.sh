#!/bin/sh
# Runs a program of another architecture under qemu-user for the tests:
#   qemu-run.sh <qemu> <sysroot> <program> [arguments]
# A program that starts itself again (GoogleTest's death tests run
# argv[0]) would hand the kernel a binary it cannot start where binfmt_misc
# has no entry for it. The program is told that its argv[0] is this script,
# so such a start comes back here, and the variables below say what to run.
if [ -n "${VORTA_QEMU_PROGRAM:-}" ]; then
  exec "$VORTA_QEMU" -L "$VORTA_QEMU_SYSROOT" -0 "$0" "$VORTA_QEMU_PROGRAM" "$@"
fi
VORTA_QEMU=$1
VORTA_QEMU_SYSROOT=$2
VORTA_QEMU_PROGRAM=$3
shift 3
export VORTA_QEMU VORTA_QEMU_SYSROOT VORTA_QEMU_PROGRAM
exec "$VORTA_QEMU" -L "$VORTA_QEMU_SYSROOT" -0 "$0" "$VORTA_QEMU_PROGRAM" "$@"
