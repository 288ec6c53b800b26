#!/bin/sh
# make install into a scratch DESTDIR puts every file in place, and the manual page renders
# without warnings.
set -e
src="$1"
build="$2"
dest="$(mktemp -d)"
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/vendrix usr/bin/vendrix-admin usr/share/man/man1/vendrix.1 \
         usr/share/man/man1/vendrix-admin.1 usr/share/doc/vendrix/boards.md \
         usr/share/doc/vendrix/VENDRIX.DOC \
         usr/share/vendrix/demo/VENDRIX.CFG usr/share/vendrix/demo/PARTS.DBF \
         usr/share/vendrix/demo/PARTS.CTL usr/share/vendrix/demo/BOOKS.DBF \
         usr/share/vendrix/demo/BOOKS.CTL usr/share/vendrix/demo/MERCH.DBF \
         usr/share/vendrix/demo/Intro.ANS usr/share/vendrix/demo/Intro.ASC \
         usr/share/vendrix/demo/Help.ANS usr/share/vendrix/demo/Help.ASC \
         usr/lib/systemd/system/vendrix.socket usr/lib/systemd/system/vendrix@.service \
         usr/lib/systemd/system/vendrix-web.service usr/lib/sysusers.d/vendrix.conf; do
  [ -f "$dest/$f" ] || { echo "missing $f"; exit 1; }
done
# The web page: its files, and the font as a link into fonts-dejavu-core.
for f in index.html vendrix-web.js vendrix-web.css xterm/index.html xterm/xterm.js xterm/xterm.css \
         xterm/LICENSE; do
  [ -f "$dest/usr/share/vendrix/web/$f" ] || { echo "missing web/$f"; exit 1; }
done
for f in DejaVuSansMono.ttf DejaVuSansMono-Bold.ttf; do
  [ "$(readlink "$dest/usr/share/vendrix/web/$f")" = "/usr/share/fonts/truetype/dejavu/$f" ] ||
    { echo "web/$f is no link to fonts-dejavu-core"; exit 1; }
done
for p in vendrix vendrix-admin; do
  [ -x "$dest/usr/bin/$p" ] || { echo "$p not executable"; exit 1; }
done
[ ! -e "$dest/usr/share/vendrix/demo/csv" ] || { echo "csv sources installed"; exit 1; }
for page in vendrix vendrix-admin; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$dest/usr/share/man/man1/$page.1" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || { echo "man warnings in $page.1: $warnings"; exit 1; }
done
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$dest/usr/share/man/man1/vendrix.1" | grep -q "VENDRIX_COM1"
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$dest/usr/share/man/man1/vendrix-admin.1" | grep -q "VENDRIX_DRIVE_X"
"$dest/usr/bin/vendrix-admin" --help | grep -q "vendrix-admin check"
# VENDRIX.DOC, named by the door's fault screen: the manual as plain text.
doc="$dest/usr/share/doc/vendrix/VENDRIX.DOC"
grep -q "^VENDRIX(1)" "$doc" && grep -q "VENDRIX_SPY" "$doc" || { echo "VENDRIX.DOC is not vendrix(1)"; exit 1; }
! grep -q "$(printf '[\010\033]')" "$doc" || { echo "VENDRIX.DOC holds control codes"; exit 1; }
# Installed at the prefix the build was made for, the door's --help and vendrix(1) name the
# documentation files as they are installed there.
prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
at_prefix="$(mktemp -d)"
trap 'rm -rf "$dest" "$at_prefix"' EXIT
DESTDIR="$at_prefix" cmake --install "$build" >/dev/null
help="$("$at_prefix$prefix/bin/vendrix" --help)"
named="$( (printf '%s\n' "$help"; cat "$at_prefix$prefix/share/man/man1/vendrix.1") |
          grep -o '/[A-Za-z0-9/._-]*/doc/vendrix/[A-Za-z0-9._-]*[A-Za-z0-9]' | sort -u)"
for f in boards.md VENDRIX.DOC; do
  printf '%s\n' "$named" | grep -qx "$prefix/share/doc/vendrix/$f" ||
    { echo "--help or vendrix.1 does not name $prefix/share/doc/vendrix/$f: $named"; exit 1; }
done
for f in $named; do
  [ -f "$at_prefix$f" ] || { echo "$f is named but not installed"; exit 1; }
done
echo ok
