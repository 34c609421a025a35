#!/usr/bin/env bash
# The Windows programs on wine's console in a pseudo-terminal (script(1)):
# keys reach them through ReadConsoleInputW, frames leave through the
# console. Usage: console_session_test.sh WINE_RUN BIN_DIR
set -euo pipefail
wine_run=$1
bin=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
fail() { echo "console_session_test: $*" >&2; exit 1; }

# session PROGRAM KEYS [SHOWN [COLUMNS ROWS]]: runs a program on a console
# (of COLUMNS x ROWS), types the keys once SHOWN (default: "Yrkhaven") is on
# the screen, and prints its exit status.
session() {
  local program=$1 keys=$2 shown=${3:-Yrkhaven} size="" status=0 pid
  [ $# -ge 5 ] && size="stty cols $4 rows $5;"
  rm -f keys.fifo screen.out
  mkfifo keys.fifo
  timeout 60 script -qec "$size $wine_run $bin/$program" /dev/null < keys.fifo > screen.out &
  pid=$!
  exec 3> keys.fifo
  for _ in $(seq 300); do
    grep -q "$shown" screen.out 2>/dev/null && break
    sleep 0.1
  done
  printf "$keys" >&3
  wait "$pid" || status=$?
  # The input ends only after the program: script(1) reads it to its end.
  exec 3>&-
  echo "$status"
}

# Q: the editor creates the three data files from the defaults and saves.
[ "$(session YrkCfg.exe q)" = 0 ] || fail "YrkCfg q did not end with 0"
printf '\x20\x03\xb0\x04\x05\x00\x0c\x00\x0c\x00\x06\x00\x19\x00' > expected
cmp expected Russian.Dat || fail "Russian.Dat differs"
[ "$(stat -c %s Weapons.Dat)" = 189 ] && [ "$(stat -c %s Armour.Dat)" = 189 ] || fail "name files' sizes"

# Ctrl-C typed on the console: "^C", status 255, nothing saved.
cp Weapons.Dat weapons.before
[ "$(session YrkCfg.exe '\003')" = 255 ] || fail "Ctrl-C did not end with 255"
grep -q '\^C' screen.out || fail "no ^C after Ctrl-C"
cmp weapons.before Weapons.Dat || fail "Ctrl-C changed Weapons.Dat"

# A console smaller than 80x25 shows the notice and throws typed keys away,
# all but Ctrl-C.
[ "$(session YrkCfg.exe 'q\003' 40x10 40 10)" = 255 ] || fail "Ctrl-C did not end the too-small console"
cmp weapons.before Weapons.Dat || fail "the too-small console changed Weapons.Dat"

# Page Down is the DOS pair 0, 0x51, and 0x51 is Q: the installer quits.
[ "$(session install.exe '\033[6~')" = 0 ] || fail "install did not take Page Down as Q"
echo "console_session_test: passed"
