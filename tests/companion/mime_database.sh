#!/bin/sh
# Builds a private MIME database from the package's type file and checks what it declares.
# usage: mime_database.sh <desktop dir>
set -eu
desktop=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xmllint --noout "$desktop/tarvel-altium-schlib.xml"
mkdir -p "$work/mime/packages"
cp "$desktop/tarvel-altium-schlib.xml" "$work/mime/packages/"
# With the private database on the search path, any output is a complaint about the file.
complaints=$(XDG_DATA_DIRS="$work" update-mime-database "$work/mime" 2>&1)
[ -z "$complaints" ] || { echo "$complaints"; exit 1; }
grep -qx '50:application/x-altium-schlib:\*\.schlib' "$work/mime/globs2"
grep -qx 'application/x-altium-schlib application/x-ole-storage' "$work/mime/subclasses"
# The thumbnailer names that type.
grep -qx 'MimeType=application/x-altium-schlib;' "$desktop/tarvel-altium-schlib.thumbnailer"
echo "mime database: ok"
