#!/bin/sh
# Builds the Debian package in a copy of the source tree, so that the tree itself is never
# written to: build-deb.sh SOURCE_DIR WORK_DIR. The package lands in WORK_DIR.
set -e
src="$(cd "$1" && pwd)"
mkdir -p "$2"
work="$(cd "$2" && pwd)"
version="$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)"
tree="$work/vendrix-$version"
rm -rf "$tree" "$work"/vendrix_"$version"_*
mkdir -p "$tree"
# The files of the repository as they are now, without what git ignores (the builds); a
# plain tree without git: all but the builds and packages.
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z -c -o --exclude-standard |
     tar -cf - --null --no-recursion --ignore-failed-read -T - 2>/dev/null) |
    (cd "$tree" && tar -xf -)
else
  (cd "$src" && tar -cf - --exclude=./.git --exclude=./build --exclude='./build-*' \
     --exclude='./*.deb' .) | (cd "$tree" && tar -xf -)
fi
cd "$tree"
dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
ls "$work"/vendrix_"$version"_*.deb
