#!/usr/bin/env bash
# Fetches Debian's source package of pugixml (the XML reader the manifest
# reader uses) and unpacks it, Debian's patches applied, for the Windows
# builds, which compile it into a static library: Debian ships the library
# built for Linux only. Source indexes go to a private apt state under the
# destination, so the machine's apt sources are left as they are. Does
# nothing when the source is there already.
#   scripts/fetch-pugixml.sh [DEST]   (default: build/deps)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$root/build/deps}
version=1.13-0.2
[ -f "$dest/pugixml/src/pugixml.cpp" ] && exit 0

state="$dest/apt-src"
mkdir -p "$state/parts" "$state/lists/partial" "$state/download"
# The source indexes come from the archives this machine already installs
# from: its Debian stanzas and lines, read as deb-src.
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /debian-archive-keyring/ || !/Signed-By:/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done
} >"$state/parts/debian-src.sources"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
done >"$state/parts/debian-src.list"
apt=(apt-get -q -o Dir::Etc::SourceList="$state/none.list" -o Dir::Etc::SourceParts="$state/parts"
     -o Dir::State::Lists="$state/lists")
# A source that cannot be reached is left out; the download below says so
# when pugixml is not to be had.
"${apt[@]}" update >/dev/null 2>&1 || true
(cd "$state/download" && "${apt[@]}" source --download-only "pugixml=$version" >/dev/null 2>&1) || {
  echo "fetch-pugixml.sh: Debian's source package pugixml $version could not be fetched" >&2
  exit 1
}
rm -rf "$dest/pugixml"
# dpkg-source checks the files against the .dsc apt verified, and applies
# Debian's patches.
dpkg-source -q --no-copy -x "$state/download/pugixml_$version.dsc" "$dest/pugixml" >/dev/null 2>&1
test -f "$dest/pugixml/src/pugixml.cpp"
