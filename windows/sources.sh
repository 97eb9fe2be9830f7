#!/bin/bash
# Gives apt a source entry beside each Debian binary entry of this machine
# (the same URIs, suites and components), so that apt-get source works.
set -euo pipefail
list=/etc/apt/sources.list.d/slabwright-deb-src.sources
if apt-get indextargets --format '$(IDENTIFIER)' 2>/dev/null | grep -qx Sources; then exit 0; fi
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
entries=$(mktemp)
trap 'rm -f "$entries"' EXIT
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -e $f ]] || continue
  # deb822: stanzas split by blank lines; keep those of Types deb, as deb-src.
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[ \t]*deb([ \t]|\n|$)/ { sub(/Types:[ \t]*deb/, "Types: deb-src"); print }' "$f" >>"$entries"
done
if [[ -e /etc/apt/sources.list ]]; then
  awk '$1 == "deb" { $1 = ""; print "deb-src" $0 }' /etc/apt/sources.list >"$entries.list"
  if [[ -s $entries.list ]]; then "${sudo[@]}" cp "$entries.list" /etc/apt/sources.list.d/slabwright-deb-src.list; fi
  rm -f "$entries.list"
fi
if [[ -s $entries ]]; then "${sudo[@]}" cp "$entries" "$list"; fi
"${sudo[@]}" apt-get update -qq
