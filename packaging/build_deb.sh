#!/bin/sh
# make deb: the Debian package, built as Debian builds it (dpkg-buildpackage
# with debhelper: Debian's flags and hardening, the tests of this machine),
# into OUT (the build directory), with the files dpkg-buildpackage leaves
# beside the source tree.
# Usage: packaging/build_deb.sh OUT
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
release=$(sed -n 's/^#define VIZIRAZ_RELEASE "\(.*\)"/\1/p' "$top/src/frame/version.h")
version=$(cd "$top" && dpkg-parsechangelog -S Version)
if [ "$version" != "$release" ]; then
    echo "build_deb: debian/changelog says $version, the program $release" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
cd "$top"
dpkg-buildpackage -b -us -uc
for f in viziraz_${version}_${arch}.deb viziraz-dbgsym_${version}_${arch}.deb \
    viziraz_${version}_${arch}.buildinfo viziraz_${version}_${arch}.changes; do
    [ -f "../$f" ] && mv "../$f" "$out/"
done
echo "$out/viziraz_${version}_${arch}.deb"
