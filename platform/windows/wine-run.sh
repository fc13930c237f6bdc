#!/bin/sh
# Runs a Windows program under wine for the build and the tests:
#   wine-run.sh <wine> <program> [arguments]
# The first program of a wine session also starts wine's own services, which
# inherit its standard output and error and hold them open until the session
# ends. CTest and Ninja wait for a command's output to close, so they would
# charge that one command with the whole session and keep its slot busy. A
# first program that writes nowhere leaves the services nothing to hold.
wine=$1
shift
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
exec "$wine" "$@"
