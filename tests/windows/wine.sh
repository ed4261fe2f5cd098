#!/usr/bin/env bash
# Runs a Windows program under Wine, headless and quiet, in the project's own
# Wine prefix; CMake uses it to run the Windows build's tests.
#   wine.sh PROGRAM.exe ARGS...   run a program (Wine's server must be running)
#   wine.sh --start               create the prefix, start Wine's server and
#                                 wait until Wine answers
#   wine.sh --stop                stop Wine's server
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
unset DISPLAY
export WINEPREFIX=${DUMPLINE_WINEPREFIX:-$here/../../build/windows/wineprefix}
export WINEDEBUG=-all
# Wine reads the words of a command line in the locale's character set: UTF-8,
# so that file names of any language reach the program.
export LC_ALL=C.UTF-8
# Without this a crashing program may exit 0 and print a crash dump on stdout.
# No Mono or Gecko installer is looked for: neither is wanted, and on a fresh
# prefix wineboot would wait for them.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
# How long Wine may take to answer once its server is up.
ANSWER_SECONDS=300
# What a run prints and ends with when Wine itself, not the program, failed.
WINE_FAILED=125

# True when a Wine server serves this prefix. Its working folder is named
# after the prefix's device and inode; while it saves the registry (every
# half minute or so) it works in the prefix itself for a moment, so either
# folder counts.
server_running() {
  local prefix_id id pid cwd
  prefix_id=$(stat -L -c '%d %i' "$WINEPREFIX" 2>/dev/null) || return 1
  id=$(printf 'server-%x-%x' $prefix_id)
  for pid in $(pgrep wineserver || true); do
    cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null) || continue
    [ "$(basename "$cwd")" = "$id" ] && return 0
    [ "$(stat -L -c '%d %i' "/proc/$pid/cwd" 2>/dev/null)" = "$prefix_id" ] && return 0
  done
  return 1
}

case "${1:-}" in
  --start)
    mkdir -p "$WINEPREFIX"
    # One persistent server, started first and detached: every process of the
    # run (wineboot included) then talks to it, instead of servers that start
    # and stop with each program and can be caught shutting down by the next
    # ("wineserver crashed"). Its background processes keep the output pipes
    # of whoever started them open, hence no pipes here.
    (wineserver -p </dev/null >/dev/null 2>&1 &)
    for _ in $(seq 100); do
      server_running && break
      sleep 0.1
    done
    server_running || { echo "wine.sh: Wine's server did not start" >&2; exit 1; }
    if ! timeout "$ANSWER_SECONDS" wineboot -i </dev/null >/dev/null 2>&1 ||
      ! timeout "$ANSWER_SECONDS" wine cmd /c exit 0 </dev/null >/dev/null 2>&1; then
      echo "wine.sh: Wine does not answer within $ANSWER_SECONDS s: the Windows tests cannot run" >&2
      exit 1
    fi
    ;;
  --stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    if ! server_running; then
      echo "wine.sh: Wine's server is not running (it crashed, or was never started:" \
        "tests/windows/wine.sh --start). Wine failed, not the program." >&2
      exit "$WINE_FAILED"
    fi
    exec wine "$@"
    ;;
esac
