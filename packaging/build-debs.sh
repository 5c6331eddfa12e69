#!/usr/bin/env bash
# Builds the Debian packages from debian/ (debhelper over the device build
# of packaging/CMakeLists.txt) for amd64 and, cross, for armhf, and runs
# lintian on them: every tag at warning level or above fails the build.
#   packaging/build-debs.sh [--arch amd64|armhf|both] [OUT_DIR]
# OUT_DIR (default build/debs) then holds amd64/ (the source package, the
# amd64 packages and panel-dkms, which is for every architecture) and armhf/
# (the armhf packages), each with its .changes file and lintian.log.
# The build runs in a copy of the tree under OUT_DIR/src, so the checkout
# stays as it was. The armhf build takes its build dependencies from
# Debian's armhf architecture (multiarch), as the board's programs do.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
arches=(amd64 armhf)
out=
while [ $# -gt 0 ]; do
	case $1 in
	--arch)
		case ${2:-} in
		amd64 | armhf) arches=("$2") ;;
		both) arches=(amd64 armhf) ;;
		*) echo "build-debs: --arch takes amd64, armhf or both" >&2; exit 2 ;;
		esac
		shift 2 ;;
	-h | --help) awk 'NR > 1 && /^#/ {sub(/^# ?/, ""); print; next} NR > 1 {exit}' "$0"; exit 0 ;;
	-*) echo "build-debs: unknown option $1 (--help)" >&2; exit 2 ;;
	*) out=$1; shift ;;
	esac
done
out=$(realpath -m "${out:-$top/build/debs}")

. "$top/scripts/lib/ensure-packages.sh"
native=(dpkg-dev debhelper dh-dkms lintian cmake g++ pkgconf libevdev-dev libasio-dev
	nlohmann-json3-dev libtomlplusplus-dev libcli11-dev libsystemd-dev rsync ccache git)
cross=(g++-arm-linux-gnueabihf libevdev-dev:armhf libtomlplusplus-dev:armhf libsystemd-dev:armhf
	pkgconf:armhf)
ensure_packages "${native[@]}"
if [[ " ${arches[*]} " == *" armhf "* ]]; then
	ensure_packages "${cross[@]}"
fi
. "$top/scripts/lib/compiler-cache.sh"

say() { printf 'build-debs: %s\n' "$*"; }
version=$(cmake -P "$top/cmake/PanelVersion.cmake")

# The tree as it is now: tracked files and new ones not ignored.
src=$out/src/panel-$version
rm -rf "$out/src"
mkdir -p "$src"
(cd "$top" && git ls-files -z --cached --others --exclude-standard) |
	(cd "$top" && rsync -a --from0 --files-from=- ./ "$src/")
use_compiler_cache "$src"

status=0
for arch in "${arches[@]}"; do
	dest=$out/$arch
	rm -rf "$dest"
	mkdir -p "$dest"
	if [ "$arch" = amd64 ]; then
		what=(-us -uc) # source, arch-dependent and arch-independent packages
	else
		# Arch-dependent packages only (panel-dkms is built once), and no
		# tests: there are none in this build, and armhf ones would not run.
		what=(-us -uc -B -a"$arch" "-Pcross,nocheck")
	fi
	say "$arch: dpkg-buildpackage ${what[*]} (log: $dest/build.log)"
	if ! (cd "$src" && if [ "$arch" != amd64 ]; then
		triple=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
		export DEB_BUILD_OPTIONS=nocheck CC=$triple-gcc CXX=$triple-g++
	fi && dpkg-buildpackage "${what[@]}" -j"$(nproc)") >"$dest/build.log" 2>&1; then
		tail -n 30 "$dest/build.log" >&2
		say "$arch: FAIL: the package build failed (see $dest/build.log)"
		status=1
		continue
	fi
	find "$out/src" -maxdepth 1 -type f -exec mv -t "$dest" {} +
	changes=$(find "$dest" -name '*.changes')
	for deb in "$dest"/*.deb; do
		say "$arch: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"
	done
	# --fail-on warning: a warning fails as an error does; overrides, each
	# with its reason beside it, are in debian/.
	if lintian --fail-on error,warning --display-level '>=warning' --info "$changes" \
		>"$dest/lintian.log" 2>&1; then
		say "$arch: lintian: no error, no warning ($(basename "$changes"))"
	else
		cat "$dest/lintian.log" >&2
		say "$arch: FAIL: lintian (see $dest/lintian.log)"
		status=1
	fi
done
exit "$status"
