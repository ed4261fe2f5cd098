#!/usr/bin/env bash
# Builds every artifact twice from the commit checked out, in two clones at
# paths of different lengths, one after the other, and checks that the two
# sets are the same bytes; on a difference it shows what differs (with
# diffoscope where it is installed, else the members of each archive and
# the first bytes that differ). Uncommitted changes are not built.
# With --compare, only compares two folders of artifacts built before.
#   packaging/check_reproducible.sh
#   packaging/check_reproducible.sh --compare FIRST SECOND
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d "${TMPDIR:-/tmp}/dumpline-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

[ "${1:-}" = --compare ] && sides=() || sides=(first second-build)
for side in "${sides[@]}"; do
  echo "== build $side, in $work/$side"
  git clone --quiet . "$work/$side/dumpline"
  if ! (cd "$work/$side/dumpline" && packaging/release_artifacts.sh build/release-artifacts) \
    >"$work/$side.log" 2>&1; then
    tail -n 40 "$work/$side.log"
    echo "the build $side failed"
    exit 1
  fi
done
first=$work/first/dumpline/build/release-artifacts/artifacts
second=$work/second-build/dumpline/build/release-artifacts/artifacts
if [ "${1:-}" = --compare ]; then
  first=$(cd "$2" && pwd)
  second=$(cd "$3" && pwd)
fi

if diff -r -q "$first" "$second" >/dev/null; then
  echo "ok: the two builds are the same bytes:"
  cat "$first/SHA256SUMS"
  exit 0
fi

echo "the two builds differ:"
diff -r -q "$first" "$second" || true
# Each archive's members, and what differs inside them.
listing() {
  case "$1" in
  *.deb) dpkg-deb -c "$1" && dpkg-deb -I "$1" ;;
  *.zip) python3 -m zipfile -l "$1" ;;
  esac
}
unpack() {
  mkdir -p "$2"
  case "$1" in
  *.deb) dpkg-deb -R "$1" "$2" ;;
  *.zip) python3 -m zipfile -e "$1" "$2" ;;
  esac
}
(cd "$first" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) | while read -r name; do
  cmp -s "$first/$name" "$second/$name" && continue
  echo "== $name"
  if command -v diffoscope >/dev/null; then
    diffoscope --text - "$first/$name" "$second/$name" | head -n 200 || true
    continue
  fi
  case "$name" in
  *.deb | *.zip)
    diff <(listing "$first/$name") <(listing "$second/$name") || true
    unpack "$first/$name" "$work/unpacked/first/$name"
    unpack "$second/$name" "$work/unpacked/second/$name"
    diff -r -q "$work/unpacked/first/$name" "$work/unpacked/second/$name" || true
    ;;
  *) cmp -l "$first/$name" "$second/$name" | head -n 20 || true ;;
  esac
done
exit 1
