#!/bin/sh
# Builds the Debian package of an installed tree: make deb.
# Usage: packaging/make_deb.sh BUILD   (the build directory, already built)
set -eu
BUILD=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^#define VIZIRAZ_RELEASE "\(.*\)"/\1/p' "$top/src/frame/version.h")
arch=$(dpkg --print-architecture)
root="$BUILD/deb-root"
rm -rf "$root"
DESTDIR="$root" cmake --install "$BUILD" --prefix /usr --strip >/dev/null
# The dependencies of the two programs, as dpkg-shlibdeps finds them; the
# stubs in /usr/lib/viziraz are static and need nothing.
work="$BUILD/deb-work"
rm -rf "$work"
mkdir -p "$work/debian"
printf 'Source: viziraz\n\nPackage: viziraz\nArchitecture: any\n' >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O -e"$root/usr/bin/kobpack" -e"$root/usr/bin/viziraz" |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "make_deb: no dependencies found" >&2; exit 1; }
size=$(du -sk "$root/usr" | cut -f1)
mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: viziraz
Version: $version
Architecture: $arch
Maintainer: VIZIRAZ developers <viziraz@localhost>
Installed-Size: $size
Depends: $depends
Section: utils
Priority: optional
Description: self-extracting KOB archives: viziraz and kobpack
 kobpack makes KOB archives and self-extractors; viziraz is the
 self-extractor's program, which also lists, tests and extracts a named
 archive. The self-extractors' stubs are static programs for linux-x86_64
 and linux-aarch64, and a console program for windows-x86_64, that need
 nothing on the machine that runs them.
CONTROL
out="$BUILD/viziraz_${version}_${arch}.deb"
dpkg-deb --root-owner-group --build "$root" "$out" >/dev/null
echo "$out"
