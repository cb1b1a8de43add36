#!/usr/bin/env bash
# Compares the Win32 calls two builds of Quenda.dll make on the serial port, under Wine's relay
# trace: a status reading with a release and a reopen, and a printer that does not answer DLE.
# Shows that a change kept the same calls, in the same order, with the same flags.
#
# Usage: tests/windows/compare_port_calls.sh OLD_BIN NEW_BIN [build-root]
#   OLD_BIN, NEW_BIN: folders with Quenda.dll and wine_host.exe (64-bit builds)
#   build-root (default ./build): holds the Wine prefix of scripts/test-windows (build-root/wine,
#   COM1 mapped to build-root/wine/printer) and build-root/linux/tarvik-printer.
set -uo pipefail
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
root=$(cd "${3:-$(dirname "$0")/../../build}" && pwd)
work=$root/wine
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
tmp=$(mktemp -d)
control=$tmp/control
"$root/linux/tarvik-printer" --link "$work/printer" --control "$control" --fault "dle-answer 71" \
  --fault "enq-answer 6c" >"$tmp/printer.out" 2>&1 &
printer=$!
trap 'wineserver -k 2>/dev/null; kill $printer 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 50); do [ -e "$work/printer" ] && break; sleep 0.1; done

# The calls on the port: from GetCommMask on a handle (the driver's first call on a port it has
# opened) to the CloseHandle of that handle, with the arguments that are numbers, not pointers.
port_calls() {
  awk '
    match($0, /Call [A-Za-z0-9]+\.[A-Za-z]+\([^)]*\) ret=/) {
      call = substr($0, RSTART + 5, RLENGTH - 10)
      name = call; sub(/^[^.]*\./, "", name); sub(/\(.*/, "", name)
      args = call; sub(/^[^(]*\(/, "", args); sub(/\).*/, "", args)
      n = split(args, a, ",")
      if (name == "GetCommMask" && port == "") { port = a[1]; print "-- port opened" }
      if (name == "GetDefaultCommConfigA" && port != "") { print name; next }
      if (port == "" || a[1] != port || name !~ /^(.*Comm.*|WriteFile|ReadFile|CloseHandle)$/) next
      shown = ""
      if (name == "PurgeComm" || name == "EscapeCommFunction" || name == "SetCommMask") shown = a[2]
      if (name == "WriteFile" || name == "ReadFile") shown = a[3]
      if (name == "SetupComm") shown = a[2] "," a[3]
      print name "(" shown ")"
      if (name == "CloseHandle") port = ""
    }'
}

status=0
for scenario in "reopen Quenda.dll 05520600" "silent Quenda.dll"; do
  name=${scenario%% *}
  for build in old new; do
    [ "$name" = silent ] && { echo "silent dle" >"$control"; sleep 0.5; }
    dir=$old; [ $build = new ] && dir=$new
    # shellcheck disable=SC2086
    (cd "$dir" && WINEDEBUG=-all,+relay timeout 120 wine ./wine_host.exe $scenario 2>&1 >/dev/null) \
      | port_calls >"$tmp/$build-$name"
    [ "$name" = silent ] && { echo "silent off" >"$control"; sleep 0.5; }
  done
  if diff "$tmp/old-$name" "$tmp/new-$name" >"$tmp/diff"; then
    echo "$name: the same $(wc -l <"$tmp/new-$name") calls on the port, in the same order"
  else
    echo "$name: the calls differ (old <, new >):"; head -n 30 "$tmp/diff"; status=1
  fi
done
exit $status
