#!/usr/bin/env bash
# Checks what a user installs: the file list of a plain `cmake --install`
# (no Debian-only files), the Debian package (lintian-clean where lintian is
# installed), and the package at work: unpacked into a temporary root, its
# program on the example and its manual page. What is installed on the
# machine is never touched: the real install-run-remove step runs only where
# dumpline is not installed.
#   cmake --workflow --preset package && packaging/check_package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Compares the file list $2 with the expected list $1 and says in words what
# is missing and what is there unexpectedly; fails when they differ.
compare_files() {
  local missing unexpected
  missing=$(LC_ALL=C comm -23 <(LC_ALL=C sort "$1") <(LC_ALL=C sort "$2"))
  unexpected=$(LC_ALL=C comm -13 <(LC_ALL=C sort "$1") <(LC_ALL=C sort "$2"))
  [ -z "$missing$unexpected" ] && return 0
  if [ -n "$missing" ]; then
    echo "missing (listed in $1, but not installed):"
    sed 's/^/  /' <<<"$missing"
    if grep -q 'dumpline-offline.html$' <<<"$missing"; then
      echo "  (the web page: build it first with 'cmake --workflow --preset web', then this preset again)"
    fi
  fi
  if [ -n "$unexpected" ]; then
    echo "not expected (installed, but not listed in $1):"
    sed 's/^/  /' <<<"$unexpected"
  fi
  return 1
}

# Runs the program at $1 on the example both ways.
check_program() {
  "$1" -i examples/preset.txt -o "$work/preset.syx" 2>/dev/null
  cmp "$work/preset.syx" examples/preset.syx
  "$1" -i "$work/preset.syx" 2>/dev/null | head -n 3
  rm "$work/preset.syx"
}

echo "== install tree of a plain build"
cmake --workflow --preset release >/dev/null
cmake --install build/release --prefix "$work/stage" >/dev/null
(cd "$work/stage" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/files.txt"
compare_files packaging/install_files.txt "$work/files.txt"
echo "ok: $(wc -l <"$work/files.txt") files"

deb=$(ls "$build"/dumpline_*.deb)
echo "== $deb"
dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Depends|Section):'
# Loading the C++ library at start costs more than converting a preset takes.
if dpkg-deb -f "$deb" Depends | grep -q libstdc++; then
  echo "the program depends on the C++ library"
  exit 1
fi
if command -v lintian >/dev/null; then
  # Errors and warnings fail; lintian's note on running as root does not.
  lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'root privileges' || true
  lintian --fail-on error,warning "$deb" >/dev/null 2>&1
  echo "ok: lintian"
else
  echo "lintian is not installed: package not linted"
fi

echo "== the package unpacked into a temporary root"
dpkg-deb -x "$deb" "$work/root"
(cd "$work/root/usr" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/deb_files.txt"
compare_files packaging/package_files.txt "$work/deb_files.txt"
check_program "$work/root/usr/bin/dumpline"
# The copyright file names every package bundled into the page that the package carries.
# The page's packages are those that the web build's bundles hold (their metafiles).
python3 tests/packaging/notices_test.py --source . --deb-copyright "$work/root/usr/share/doc/dumpline/copyright" \
  $([ -e "$work/root/usr/share/dumpline/dumpline-offline.html" ] &&
    echo --with-page --bundled build/web/bundler/*.meta.json)
# The merge driver runs the program beside it: three equal versions merge to the same dump.
for side in base ours theirs; do cp examples/preset.syx "$work/$side.syx"; done
"$work/root/usr/bin/dumpline-merge" "$work/base.syx" "$work/ours.syx" "$work/theirs.syx" 7 preset.syx
cmp "$work/ours.syx" examples/preset.syx
# Every file that the installed README links to is installed beside it.
readme_dir="$work/root/usr/share/doc/dumpline"
for link in $(grep -o '](\([^)#][^)]*\))' "$readme_dir/README.md" | sed 's/^](//; s/)$//'); do
  [ -e "$readme_dir/$link" ] || { echo "README.md links $link, which is not installed"; exit 1; }
done
# The change log names every program and manual page of the package, and the
# page in one file where the package holds it.
changelog=$(zcat "$work/root/usr/share/doc/dumpline/changelog.Debian.gz")
for file in "$work"/root/usr/bin/* "$work"/root/usr/share/man/man1/*.1.gz \
  "$work"/root/usr/share/dumpline/*; do
  [ -e "$file" ] || continue
  name=$(basename "$file" .gz)
  name=${name%.1}
  case $file in */man1/*) name="$name(1)" ;; esac
  grep -qF -- "$name" <<<"$changelog" || { echo "changelog.Debian does not name $name"; exit 1; }
done
# Every file of /usr/share that the manual pages name is installed.
for named in $(zcat "$work"/root/usr/share/man/man1/*.1.gz | grep -o '/usr/share/[^ ]*[A-Za-z]' | sort -u); do
  [ -e "$work/root$named" ] || { echo "a manual page names $named, which is not installed"; exit 1; }
done
page="$work/root/usr/share/man/man1/dumpline.1.gz"
if command -v man >/dev/null; then
  man -l "$page" 2>/dev/null | grep -q 'convert MIDI SysEx dumps to text and back'
else
  zcat "$page" | grep -q '^\.TH DUMPLINE 1'
fi
echo "ok: the unpacked program and manual page"

echo "== the package installed, run and removed"
if dpkg -s dumpline >/dev/null 2>&1; then
  echo "skipped: dumpline is installed on this machine already, and is left as it is"
  exit 0
fi
dpkg -i "$deb" >/dev/null
trap 'dpkg -r dumpline >/dev/null; rm -rf "$work"' EXIT
[ "$(command -v dumpline)" = /usr/bin/dumpline ]
check_program dumpline
if command -v man >/dev/null; then
  man -w dumpline
  man dumpline 2>/dev/null | grep -q 'convert MIDI SysEx dumps to text and back'
  echo "ok: man dumpline"
fi
dpkg -r dumpline >/dev/null
trap 'rm -rf "$work"' EXIT
[ ! -e /usr/bin/dumpline ]
echo "ok: installed, ran and removed"
