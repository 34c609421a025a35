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
# the screen and the screen has settled, and prints its exit status.
session() {
  local program=$1 keys=$2 shown=${3:-Yrkhaven} size="" status=0 pid size_was=-1 size_now
  [ $# -ge 5 ] && size="stty cols $4 rows $5;"
  rm -f keys.fifo screen.out
  mkfifo keys.fifo
  # script(1) runs the command through $SHELL, which is the caller's and may
  # be no shell at all (nologin): a plain sh, and exec, so the status is the
  # program's own. A shell left waiting would take the Ctrl-C itself, and
  # dash, /bin/sh on Debian, then dies of it (130) while the program goes on.
  SHELL=/bin/sh timeout 60 script -qec "$size exec $wine_run $bin/$program" /dev/null < keys.fifo > screen.out &
  pid=$!
  exec 3> keys.fifo
  for _ in $(seq 300); do
    grep -q "$shown" screen.out 2>/dev/null && break
    sleep 0.1
  done
  # On a loaded machine wine's console may still be drawing and setting up
  # the terminal: the keys go once nothing has come for a moment.
  for _ in $(seq 50); do
    size_now=$(stat -c %s screen.out)
    [ "$size_now" = "$size_was" ] && break
    size_was=$size_now
    sleep 0.2
  done
  printf "$keys" >&3 || true
  wait "$pid" || status=$?
  # The input ends only after the program: script(1) reads it to its end.
  exec 3>&-
  echo "$status"
}

# expect_status WANTED PROGRAM KEYS [SHOWN [COLUMNS ROWS]]: a session that
# must end with WANTED; a failure shows what ended it and the screen's end.
expect_status() {
  local wanted=$1 got
  shift
  got=$(session "$@")
  [ "$got" = "$wanted" ] && return 0
  echo "console_session_test: $1 with keys '$2' ended with ${got:-nothing}, not $wanted; its screen ended:" >&2
  tail -c 600 screen.out | cat -v >&2
  echo >&2
  return 1
}

# What wine's console redraws on the terminal, its own escape sequences
# taken out, holds no sequence of the program's as text (a console that
# ignores virtual-terminal output shows "[2J" and ";30m" so).
expect_screen_text() {
  local text
  text=$(sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1b[()][0-9A-Za-z]//g' screen.out)
  case $text in
    *'[2J'*|*'[?25'*|*';3'[0-9]'m'*|*'[0m'*) fail "escape sequences shown as text: $(printf '%s' "$text" | head -c 300)" ;;
  esac
  grep -q "$1" <<<"$text" || fail "'$1' not on the screen"
}

# Q: the editor creates the three data files from the defaults and saves.
expect_status 0 YrkCfg.exe q || fail "YrkCfg q did not end with 0"
expect_screen_text "All done.  See ya later."
printf '\x20\x03\xb0\x04\x05\x00\x0c\x00\x0c\x00\x06\x00\x19\x00' > expected
cmp expected Russian.Dat || fail "Russian.Dat differs"
[ "$(stat -c %s Weapons.Dat)" = 189 ] && [ "$(stat -c %s Armour.Dat)" = 189 ] || fail "name files' sizes"

# Ctrl-C typed on the console: "^C", status 255, nothing saved.
cp Weapons.Dat weapons.before
expect_status 255 YrkCfg.exe '\003' || fail "Ctrl-C did not end with 255"
grep -q '\^C' screen.out || fail "no ^C after Ctrl-C"
cmp weapons.before Weapons.Dat || fail "Ctrl-C changed Weapons.Dat"

# A console smaller than 80x25 shows the notice and throws typed keys away,
# all but Ctrl-C.
expect_status 255 YrkCfg.exe 'q\003' 40x10 40 10 || fail "Ctrl-C did not end the too-small console"
cmp weapons.before Weapons.Dat || fail "the too-small console changed Weapons.Dat"

# Page Down is the DOS pair 0, 0x51, and 0x51 is Q: the installer quits.
expect_status 0 install.exe '\033[6~' || fail "install did not take Page Down as Q"
echo "console_session_test: passed"
