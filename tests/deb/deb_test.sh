#!/bin/sh
# make deb's package, built from a copy of the tree by an ordinary build (debhelper), holds
# every file in its place, and lintian --pedantic finds no error, warning or pedantic tag (the
# overrides in debian/vendrix.lintian-overrides are the shop's own words). Exit 77: skipped.
set -e
src="$1"
for tool in dpkg-buildpackage dpkg-checkbuilddeps dh dpkg-deb; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "skipped: $tool is not installed (make setup installs debhelper and dpkg-dev)"; exit 77; }
done
if ! why="$(cd "$src" && dpkg-checkbuilddeps 2>&1)"; then
  echo "skipped: the package cannot be built here: $why"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
deb="$(sh "$src/debian/build-deb.sh" "$src" "$work")"
version="$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)"
case "$(basename "$deb")" in
  vendrix_"$version"_"$(dpkg --print-architecture)".deb) ;;
  *) echo "package named $(basename "$deb")"; exit 1 ;;
esac
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' > "$work/contents"
for f in /usr/bin/vendrix /usr/bin/vendrix-admin /usr/share/man/man1/vendrix.1.gz \
         /usr/share/man/man1/vendrix-admin.1.gz /usr/share/doc/vendrix/README.md.gz \
         /usr/share/doc/vendrix/boards.md /usr/share/doc/vendrix/reliability.md.gz \
         /usr/share/doc/vendrix/VENDRIX.DOC \
         /usr/share/doc/vendrix/copyright \
         /usr/share/vendrix/demo/VENDRIX.CFG /usr/share/vendrix/demo/PARTS.DBF \
         /usr/share/vendrix/demo/PARTS.CTL /usr/share/vendrix/demo/Intro.ANS \
         /lib/systemd/system/vendrix.socket /lib/systemd/system/vendrix@.service \
         /lib/systemd/system/vendrix-web.service /usr/share/vendrix/web/index.html \
         /usr/share/vendrix/web/vendrix-web.js /usr/share/vendrix/web/xterm/xterm.js \
         /usr/lib/sysusers.d/vendrix.conf \
         /usr/share/doc/vendrix/examples/sshd_config.d/vendrix.conf \
         /usr/share/doc/vendrix/examples/vendrix-ssh-shell; do
  grep -qx "$f" "$work/contents" || { echo "missing $f"; cat "$work/contents"; exit 1; }
done
# The paths the door's --help and the manual pages name are the package's own files.
unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
help="$("$unpacked/usr/bin/vendrix" --help)"
for f in /usr/share/doc/vendrix/boards.md /usr/share/doc/vendrix/VENDRIX.DOC; do
  printf '%s\n' "$help" | grep -qF "$f" || { echo "--help does not name $f: $help"; exit 1; }
done
named="$(printf '%s\n' "$help" | grep -o '/[A-Za-z0-9/._-]*' | grep '^/usr/' || true)"
[ -n "$named" ] || { echo "--help names no installed path: $help"; exit 1; }
for f in $named; do
  grep -qx "$f" "$work/contents" || { echo "--help names $f, not in the package"; exit 1; }
done
for page in vendrix vendrix-admin; do
  for f in $(zcat "$unpacked/usr/share/man/man1/$page.1.gz" | grep -o '/usr/[A-Za-z0-9/._-]*doc/vendrix[A-Za-z0-9/._-]*' |
             sed 's/[.]$//' | sort -u); do
    grep -qx "$f" "$work/contents" || grep -qx "$f/" "$work/contents" ||
      { echo "$page.1 names $f, not in the package"; exit 1; }
  done
done
zcat "$unpacked/usr/share/man/man1/vendrix.1.gz" | grep -q "/usr/local" &&
  { echo "vendrix.1 names /usr/local"; exit 1; }
grep -q "VENDRIX_SPY" "$unpacked/usr/share/doc/vendrix/VENDRIX.DOC" ||
  { echo "VENDRIX.DOC is not the manual"; exit 1; }
! grep -q "/usr/share/vendrix/demo/csv\|\.sh$" "$work/contents" ||
  { echo "demo sources in the package"; exit 1; }
dpkg-deb -I "$deb" postinst | grep -q "systemd-sysusers" ||
  { echo "postinst does not make the user vendrix"; exit 1; }
# Installed, never started by the package (enabled only where the sysop had enabled it).
! dpkg-deb -I "$deb" postinst | grep -q "deb-systemd-invoke" ||
  { echo "postinst starts a unit"; exit 1; }
# The tree itself is untouched: no build products beside the sources.
[ ! -e "$src/debian/vendrix" ] && [ ! -e "$src/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)" ] ||
  { echo "the build wrote into the source tree"; exit 1; }
if command -v lintian >/dev/null 2>&1; then
  lintian --pedantic --fail-on error,warning,pedantic "$deb"
else
  echo "lintian is not installed: the package's lint is not checked"
fi
echo ok
