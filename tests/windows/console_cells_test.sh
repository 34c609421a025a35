#!/usr/bin/env bash
# Runs console_cells_test.exe on wine's console in a pseudo-terminal
# (script(1)): the test reads that console back. Its report goes to a file,
# not to the console it reads. Usage: console_cells_test.sh WINE_RUN TEST_EXE
set -uo pipefail
wine_run=$1
exe=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A plain sh and exec, so the status is the test's own (see console_session_test.sh).
SHELL=/bin/sh timeout 240 script -qec "stty cols 80 rows 25; exec $wine_run $exe > $log 2>&1" /dev/null \
  < /dev/null > /dev/null
status=$?
cat "$log"
exit "$status"
