#!/usr/bin/env bash
# Checks what a user installs: the file list of `cmake --install`, the Debian
# package (lintian-clean where lintian is installed), and the installed
# package at work: dumpline from PATH on the example, and its manual page.
#   cmake --workflow --preset package && packaging/check_package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== install tree"
cmake --install "$build" --prefix "$work/stage" >/dev/null
(cd "$work/stage" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/files.txt"
diff -u packaging/install_files.txt "$work/files.txt"
echo "ok: $(wc -l <"$work/files.txt") files"

deb=$(ls "$build"/dumpline_*.deb)
echo "== $deb"
dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Depends|Section):'
if command -v lintian >/dev/null; then
  # Errors and warnings fail; lintian's note on running as root does not.
  lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'root privileges' || true
  lintian --fail-on error,warning "$deb" >/dev/null 2>&1
  echo "ok: lintian"
else
  echo "lintian is not installed: package not linted"
fi

echo "== installed package"
if dpkg -s dumpline >/dev/null 2>&1; then
  echo "dumpline is installed already: not touching it" >&2
  exit 1
fi
dpkg -i "$deb" >/dev/null
trap 'dpkg -r dumpline >/dev/null; rm -rf "$work"' EXIT
[ "$(command -v dumpline)" = /usr/bin/dumpline ]
dumpline -i examples/preset.txt -o "$work/preset.syx" 2>/dev/null
cmp "$work/preset.syx" examples/preset.syx
dumpline -i "$work/preset.syx" 2>/dev/null | head -n 3
if command -v man >/dev/null; then
  man -w dumpline
  man dumpline 2>/dev/null | grep -q 'convert MIDI SysEx dumps to text and back'
  echo "ok: man dumpline"
else
  zcat "$(dpkg -L dumpline | grep 'man1/dumpline.1.gz$')" | grep -q '^\.TH DUMPLINE 1'
  echo "ok: manual page installed (no man program here to show it)"
fi
dpkg -r dumpline >/dev/null
trap 'rm -rf "$work"' EXIT
[ ! -e /usr/bin/dumpline ]
echo "ok: installed, ran and removed"
