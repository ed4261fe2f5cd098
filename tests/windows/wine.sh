#!/usr/bin/env bash
# Runs a Windows program under Wine, headless and quiet, in the project's own
# Wine prefix; CMake uses it to run the Windows build's tests.
#   wine.sh PROGRAM.exe ARGS...   run a program
#   wine.sh --start               create the prefix and start Wine's server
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
export WINEDLLOVERRIDES=winedbg.exe=d

case "${1:-}" in
  --start)
    mkdir -p "$WINEPREFIX"
    # Wine's background processes keep the output pipes of whoever started
    # them open; start them here, detached, so that test runs do not wait.
    wineboot -i >/dev/null 2>&1 </dev/null
    wineserver -w
    (wineserver -p >/dev/null 2>&1 </dev/null &)
    wine cmd /c exit 0 >/dev/null 2>&1 </dev/null
    ;;
  --stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    exec wine "$@"
    ;;
esac
