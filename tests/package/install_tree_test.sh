#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the tree file by file:
# the programs under their own names in the private folder, only collision-
# free commands on PATH, each a relative link that runs its program in the
# caller's directory, the manuals and the documentation in place.
# Usage: install_tree_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
cmake=$1 build=$2 source=$3 version=$4
umask 022
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$tmp/prefix" >/dev/null
prefix=$tmp/prefix

# Every entry of the tree: kind, permissions, path, and a link's target.
expected='d 755 bin
l 777 bin/yrk-convert ../libexec/yrkhaven/convert
l 777 bin/yrk-install ../libexec/yrkhaven/install
l 777 bin/yrkcfg ../libexec/yrkhaven/YrkCfg
d 755 libexec
d 755 libexec/yrkhaven
f 755 libexec/yrkhaven/YrkCfg
f 755 libexec/yrkhaven/convert
f 755 libexec/yrkhaven/install
d 755 share
d 755 share/bash-completion
d 755 share/bash-completion/completions
f 644 share/bash-completion/completions/yrk-convert
f 644 share/bash-completion/completions/yrk-install
f 644 share/bash-completion/completions/yrkcfg
d 755 share/doc
d 755 share/doc/yrkhaven-tools
f 644 share/doc/yrkhaven-tools/README.md
f 644 share/doc/yrkhaven-tools/changelog.gz
f 644 share/doc/yrkhaven-tools/copyright
d 755 share/lintian
d 755 share/lintian/overrides
f 644 share/lintian/overrides/yrkhaven-tools
d 755 share/man
d 755 share/man/man1
f 644 share/man/man1/yrk-convert.1.gz
f 644 share/man/man1/yrk-install.1.gz
f 644 share/man/man1/yrkcfg.1.gz'
actual=$(cd "$prefix" && find . -mindepth 1 -printf '%y %m %P %l\n' | sed 's/ $//' | LC_ALL=C sort -k3)
if [ "$actual" != "$expected" ]; then
  fail "installed tree differs"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi

# Nothing on PATH may take a common command's name.
for name in install convert YrkCfg; do
  [ ! -e "$prefix/bin/$name" ] && [ ! -L "$prefix/bin/$name" ] || fail "bin/$name is installed"
done

# The installed files are the built ones.
for program in YrkCfg install convert; do
  cmp -s "$build/bin/$program" "$prefix/libexec/yrkhaven/$program" || fail "libexec/yrkhaven/$program is not bin/$program"
done
cmp -s "$source/README.md" "$prefix/share/doc/yrkhaven-tools/README.md" || fail "README.md differs"
cmp -s "$source/packaging/copyright" "$prefix/share/doc/yrkhaven-tools/copyright" || fail "copyright differs"
gzip -dc "$prefix/share/doc/yrkhaven-tools/changelog.gz" | cmp -s - "$source/packaging/changelog" || fail "changelog.gz differs"
# The changelog's newest entry is the version being built.
[ "$(head -n1 "$source/packaging/changelog")" = "yrkhaven-tools ($version) unstable; urgency=medium" ] ||
  fail "packaging/changelog does not begin with version $version"
for page in yrkcfg yrk-install yrk-convert; do
  gzip -dc "$prefix/share/man/man1/$page.1.gz" | cmp -s - "$source/man/$page.1" || fail "$page.1.gz is not man/$page.1"
done

# Each completion, sourced as bash-completion does, completes its command's
# options, and a directory or file where one is wanted.
complete_line() {  # completion-file words... -> the completions of the last word
  local file=$1
  shift
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
           fn=$(complete -p "$1" | sed -n "s/.*-F \([^ ]*\) .*/\1/p"); "$fn"; printf "%s\n" "${COMPREPLY[@]}"' \
    - "$prefix/share/bash-completion/completions/$file" "$@"
}
mkdir -p "$tmp/compl/lord" && touch "$tmp/compl/lords.toml"
[ "$(complete_line yrkcfg yrkcfg --im)" = "--import" ] || fail "yrkcfg --im does not complete to --import"
[ "$(complete_line yrkcfg yrkcfg --export "$tmp/compl/lords.t")" = "$tmp/compl/lords.toml" ] ||
  fail "yrkcfg --export does not complete a file"
[ "$(complete_line yrk-install yrk-install --st)" = "--status" ] || fail "yrk-install --st does not complete"
[ "$(complete_line yrk-install yrk-install --install --mo)" = "--module" ] || fail "yrk-install --mo does not complete"
[ "$(complete_line yrk-install yrk-install --install --lord "$tmp/compl/lo")" = "$tmp/compl/lord" ] ||
  fail "yrk-install --lord does not complete a directory alone"
[ "$(complete_line yrk-convert yrk-convert --v)" = "--version" ] || fail "yrk-convert --v does not complete"
[ "$(complete_line yrk-convert yrk-convert --s)" = "--status" ] || fail "yrk-convert --s does not complete"
# An option a given one excludes is not offered.
[ "$(complete_line yrk-install yrk-install --install -- | tr '\n' ' ')" = "--lord --module " ] ||
  fail "yrk-install --install offers $(complete_line yrk-install yrk-install --install -- | tr '\n' ' ')"
[ -z "$(complete_line yrk-install yrk-install --status --)" ] || fail "yrk-install --status offers options"
[ -z "$(complete_line yrkcfg yrkcfg --export x --)" ] || fail "yrkcfg --export x offers options"
[ "$(complete_line yrkcfg yrkcfg --)" = "$(printf -- '--export\n--import\n--help\n--version')" ] ||
  fail "yrkcfg offers $(complete_line yrkcfg yrkcfg -- | tr '\n' ' ')"

# Each command, found on PATH, is its program: its answer, its status, and
# its work done in the caller's working directory.
export PATH="$prefix/bin:$PATH"
for command in yrkcfg yrk-install yrk-convert; do
  [ "$(command -v "$command")" = "$prefix/bin/$command" ] || fail "$command is not found on PATH"
  out=$(cd "$tmp" && "$command" --version) || fail "$command --version failed"
  [ "$out" = "$command (Yrkhaven Tools) $version" ] || fail "$command --version says '$out'"
  status=0
  (cd "$tmp" && "$command" -x 2>/dev/null) || status=$?
  [ "$status" -eq 2 ] || fail "$command -x exits with $status, not 2"
done

mkdir "$tmp/work"
status=0
(cd "$tmp/work" && printf 'q' | yrkcfg >/dev/null) || status=$?
[ "$status" -eq 0 ] || fail "printf q | yrkcfg exits with $status"
# The three data files from the defaults: nine (seven) records of a length
# byte and 20 characters (16-bit little-endian numbers).
names() {
  local name
  for name in "$@"; do
    printf "\\$(printf '%03o' "${#name}")%s" "$name"
    head -c $((20 - ${#name})) /dev/zero
  done
}
names "Rubber Chicken" "Flatulance Gun" "Vomit Squirter" "Snot Gun" "Butt Kicker" \
  "Colostomy Bag" "C++ Manual" "Smelly Sneaker" "Amiga Keyboard" >"$tmp/Weapons.Dat"
names "Plastic Raincoat" "Ribbed Condom" "Anti-Glare Visor" "Insect Repellant" "Bra & Panty Set" \
  "Tan Safari Suit" "Jocks and Boots" "Floral Pyjamas" "Flaired Pants" >"$tmp/Armour.Dat"
printf '\040\003\260\004\005\000\014\000\014\000\006\000\031\000' >"$tmp/Russian.Dat"
[ "$(cd "$tmp/work" && ls)" = "$(printf 'Armour.Dat\nRussian.Dat\nWeapons.Dat')" ] ||
  fail "yrkcfg left $(cd "$tmp/work" && ls | tr '\n' ' ')in its working directory"
for file in Weapons.Dat Armour.Dat Russian.Dat; do
  cmp -s "$tmp/$file" "$tmp/work/$file" || fail "$file is not the defaults"
done

# The command is not a wrapper: the process started from PATH is the
# program itself (no child between), in the caller's directory, and a signal
# sent to it reaches the program, which ends as it always does on SIGTERM.
mkdir "$tmp/signal"
mkfifo "$tmp/keys"
exec 4<>"$tmp/keys"
(cd "$tmp/signal" && exec yrkcfg <"$tmp/keys" >/dev/null 2>&1) &
pid=$!
for _ in $(seq 200); do
  [ -e "$tmp/signal/Russian.Dat" ] && break
  sleep 0.05
done
# Under qemu's user-mode emulation (YRK_EMULATED, from the cross builds'
# runner) the process runs qemu, given the path that was started.
if [ -n "${YRK_EMULATED-}" ]; then
  started=$(readlink -f "$(tr '\0' '\n' <"/proc/$pid/cmdline" | sed -n 2p)")
else
  started=$(readlink "/proc/$pid/exe")
fi
[ "$started" = "$prefix/libexec/yrkhaven/YrkCfg" ] || fail "the process started as yrkcfg is $started"
[ "$(readlink "/proc/$pid/cwd")" = "$tmp/signal" ] || fail "yrkcfg runs in $(readlink "/proc/$pid/cwd")"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
exec 4>&-
[ "$status" -eq 255 ] || fail "yrkcfg ends with $status on SIGTERM, not 255"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree as expected"
