#!/bin/sh
# Stands in for apt when trying the self-update with a companion built from source:
#
#   swap-installer.sh PROGRAM PACKAGE
#
# puts the package's program in place of PROGRAM (the companion that is running), so that the
# restart after the install starts the new version. Nothing is installed on the system. Build the
# companion with -DSTARVANE_DEB_INSTALLER="/abs/path/swap-installer.sh;/abs/path/to/program";
# the companion appends the verified package's path.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: swap-installer.sh PROGRAM PACKAGE" >&2
  exit 2
fi
program=$1 package=$2
say() { echo "swap-installer: $*" >&2; }

say "handed $package (folder mode $(stat -c %a "$(dirname "$package")"))"
fields=$(dpkg-deb --field "$package" Package Version 2>/dev/null) || {
  say "not a Debian package: $package"
  exit 1
}
say "$(echo "$fields" | tr '\n' ' ')sha256 $(sha256sum <"$package" | cut -c1-16)…"
new="$program.swap-$$"
trap 'rm -f "$new"' EXIT
dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/bin/starvane-companion >"$new"
chmod 755 "$new"
# Dated long ago, so that the next build of the folder puts the built program back.
touch -d @1 "$new"
mv -f "$new" "$program"
say "$program is now the packaged program; the companion restarts into it"
