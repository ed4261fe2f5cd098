#!/usr/bin/env bash
# Builds every artifact of a release into one folder, with their SHA-256 sums:
# the web page's folder (page/), the page in one file, the Debian package and
# the Windows ZIP, each from a build of its own below FOLDER, and
# FOLDER/artifacts/SHA256SUMS. The tests are not built: the workflows web,
# package and windows run them. Dates come from SOURCE_DATE_EPOCH, or the
# time of the commit when it is not set.
#   packaging/release_artifacts.sh build/release-artifacts
#   (cmake --workflow --preset release-artifacts runs it)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
folder=$(mkdir -p "$1" && cd "$1" && pwd)
artifacts=$folder/artifacts
page=$folder/web/site/dumpline-offline.html

echo "== the web page"
# As the web preset sets it, for a build not started through the preset:
# Debian's emscripten finds node's acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
cmake -S "$source" --preset web -B "$folder/web" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$folder/web"
echo "== the Debian package"
cmake -S "$source" --preset package -B "$folder/package" -DDUMPLINE_OFFLINE_PAGE="$page" >/dev/null
cmake --build "$folder/package"
(cd "$folder/package" && rm -f ./*.deb && cpack -G DEB >/dev/null)
echo "== the Windows ZIP"
cmake -S "$source" --preset windows -B "$folder/windows" -DBUILD_TESTING=OFF \
  -DDUMPLINE_OFFLINE_PAGE="$page" >/dev/null
cmake --build "$folder/windows"
(cd "$folder/windows" && rm -f ./*.zip && cpack -G ZIP >/dev/null)

rm -rf "$artifacts"
mkdir -p "$artifacts"
cp -R "$folder/web/site" "$artifacts/page"
cp "$page" "$folder"/package/*.deb "$folder"/windows/*.zip "$artifacts/"
(cd "$artifacts" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
echo "== $artifacts"
cat "$artifacts/SHA256SUMS"
