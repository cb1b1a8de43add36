#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds a small C program against it with pkg-config
# and with find_package, and runs both against the installed virtual printer. (The Debian packages
# are made and checked by scripts/test-packaging.)
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
here=$2/tests/install
work=$(mktemp -d)
printer_pid=""
cleanup() {
  [ -n "$printer_pid" ] && kill "$printer_pid" 2>/dev/null && wait "$printer_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for lib in quenda marbel ostryk; do
  [ "$(readlink "$prefix/lib/lib$lib.so")" = "lib$lib.so.1" ] || fail "lib$lib.so does not link to lib$lib.so.1"
  [ -f "$prefix/lib/$(readlink "$prefix/lib/lib$lib.so.1")" ] || fail "lib$lib.so.1 links nowhere"
  soname=$(objdump -p "$prefix/lib/lib$lib.so.1" | awk '/SONAME/ {print $2}')
  [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib has SONAME '$soname'"
done
for file in include/tarvik/fp.h bin/tarvik bin/tarvik-printer lib/cmake/tarvik/tarvikConfig.cmake \
            lib/pkgconfig/tarvik.pc lib/pkgconfig/tarvik-quenda.pc share/bash-completion/completions/tarvik \
            share/doc/libtarvik-dev/reference/FP_LOGIN.md share/doc/tarvik-tools/copyright; do
  [ -e "$prefix/$file" ] || fail "$file not installed"
done
# The manual pages, when the build could make them (help2man).
if [ -f "$build/man/tarvik.1" ]; then
  for page in tarvik tarvik-printer; do
    [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "man page $page not installed"
  done
fi

# The installed virtual printer, and settings that point the driver at it.
"$prefix/bin/tarvik-printer" --link "$work/printer" >"$work/paper.txt" 2>"$work/printer.err" &
printer_pid=$!
for _ in $(seq 50); do [ -e "$work/printer" ] && break; sleep 0.1; done
[ -e "$work/printer" ] || fail "the virtual printer did not start: $(cat "$work/printer.err")"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\n"Port"="%s"\n' \
  "$work/printer" >"$work/user.reg"
export TARVIK_USER_REG=$work/user.reg TARVIK_MACHINE_REG=$work/machine.reg

# pkg-config, with the Marbel library.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cc -Wall -Wextra -Werror -o "$work/with_pkg_config" "$here/first_call.c" \
  $(pkg-config --cflags --libs tarvik-marbel) -Wl,-rpath,"$prefix/lib"
"$work/with_pkg_config" | tee "$work/pkg.out"
grep -q '^driver Marbel 1.4.2.35' "$work/pkg.out" || fail "pkg-config build: wrong driver"
# (grep -q on a pipe would let ldd die of SIGPIPE now and then, which pipefail counts as a failure)
ldd "$work/with_pkg_config" >"$work/ldd.out"
grep -q "$prefix/lib/libmarbel.so.1" "$work/ldd.out" || fail "pkg-config build: not the installed library"

# find_package(tarvik), with the Ostryk library.
cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DTARVIK_LIBRARY=ostryk \
  -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/first_call" | tee "$work/cmake.out"
grep -q '^driver Ostryk 1.4.2.35' "$work/cmake.out" || fail "find_package build: wrong driver"

# The installed tool finds the installed libraries by name.
"$prefix/bin/tarvik" --library marbel info status | tee "$work/tool.out"
grep -q 'short name: Marbel' "$work/tool.out" || fail "the installed tool did not load the installed library"

echo "install: ok"
