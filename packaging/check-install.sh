#!/usr/bin/env bash
# Checks what installing on a device puts in place, without a device:
#   1. cmake --install into a DESTDIR; the file list is compared with the
#      one expected (every program, the library, the rule, the unit, the
#      module sources and dkms.conf);
#   2. another project finds the library with find_package and pkg-config,
#      builds and runs against it;
#   3. systemd-analyze verify on the unit, and its exposure score
#      (systemd-analyze security) at most 2.0;
#   4. the sysusers entry, applied to an empty root: user paneld in group
#      panel, and the uinput group paneld-uinput with paneld its only member;
#   5. udevadm parses the rule (in a private mount namespace, so only our
#      rules file and a group file that has the groups are seen);
#   6. dkms add and build of the module sources against the 6.1 test
#      kernel's tree (cross-built for ARM), in a dkms tree of its own, and
#      a kernel that is not ARM's skipped;
#   7. debian/changelog names the project's version.
# Usage: packaging/check-install.sh [WORK_DIR]
#   WORK_DIR (default build/install-check) is made by the script, which
#   marks it as its own; a later run reuses it (its build tree too) and
#   replaces only what the script itself puts there. A folder the script did
#   not make is refused, and nothing outside WORK_DIR is written.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
case ${1:-} in
-h | --help) usage; exit 0 ;;
-*) echo "check-install: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "check-install: one WORK_DIR at most" >&2; usage >&2; exit 2; }
default_work=$top/build/install-check
work=${1:-$default_work}
marker=.made-by-check-install
# The default folder of a run before the marker existed is this script's too.
if [ -e "$work" ] && [ ! -f "$work/$marker" ] && [ "$work" != "$default_work" ]; then
	echo "check-install: $work exists and was not made by check-install.sh; name a folder" \
		"that does not exist yet (it is made, and reused by later runs)" >&2
	exit 2
fi
mkdir -p "$work"
touch "$work/$marker"
work=$(cd "$work" && pwd)

. "$top/scripts/lib/ensure-packages.sh"
ensure_packages cmake ninja-build g++ pkg-config libevdev-dev libasio-dev nlohmann-json3-dev \
	libtomlplusplus-dev libcli11-dev libsystemd-dev systemd udev dkms procps util-linux file \
	gcc-arm-linux-gnueabihf ccache git dpkg-dev
. "$top/scripts/lib/compiler-cache.sh"
use_compiler_cache "$top"

say() { printf 'check-install: %s\n' "$*"; }
fail() { say "FAIL: $*"; failed=$((failed + 1)); }
failed=0
passed=0
pass() { say "ok: $*"; passed=$((passed + 1)); }

# The build tree stays between runs (an unchanged tree builds in a moment);
# everything the checks look at is made anew: only these, all of them the
# script's own.
root=$work/root
made=(root consumer consumer-pc unit udev sysusers dkms modules expected.txt installed.txt
	files.diff configure.log build.log install.log consumer.log unit.log security.log udev.log
	modules.log dkms.log)
for name in "${made[@]}"; do
	rm -rf -- "${work:?}/$name"
done
cmake -S "$top/packaging" -B "$work/build" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr >"$work/configure.log"
cmake --build "$work/build" -j"$(nproc)" >"$work/build.log"
DESTDIR=$root cmake --install "$work/build" >"$work/install.log"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$work/build/CMakeCache.txt")
version=$(cmake -P "$top/cmake/PanelVersion.cmake")

# 1. The file list.
{
	printf '%s\n' etc/panel/paneld.toml usr/bin/panelctl usr/bin/padwave usr/sbin/paneld \
		usr/lib/udev/rules.d/60-panel.rules usr/lib/systemd/system/paneld.service \
		usr/lib/sysusers.d/panel.conf usr/share/doc/panel/service.md \
		"usr/$libdir/libpanel-client.so" "usr/$libdir/libpanel-client.so.0" \
		"usr/$libdir/libpanel-client.so.$version" "usr/$libdir/pkgconfig/panel-client.pc"
	for f in PanelClientConfig PanelClientConfigVersion PanelClientTargets \
		PanelClientTargets-relwithdebinfo; do
		echo "usr/$libdir/cmake/PanelClient/$f.cmake"
	done
	(cd "$top/service/client/include" && find . -name '*.hpp' | sed 's|^\./|usr/include/|')
	echo "usr/src/panel-$version/dkms.conf"
	(cd "$top" && git ls-files Kbuild Makefile 'platform/*.[ch]' 'common/*.[ch]' \
		'keypad/*.[ch]' 'shift595/*.[ch]' | sed "s|^|usr/src/panel-$version/|")
} | sort >"$work/expected.txt"
(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/installed.txt"
if diff -u "$work/expected.txt" "$work/installed.txt" >"$work/files.diff"; then
	pass "DESTDIR install: $(wc -l <"$work/installed.txt") files as expected"
else
	fail "DESTDIR install differs from the expected file list:"
	cat "$work/files.diff"
fi
[ -x "$root/usr/sbin/paneld" ] &&
	LD_LIBRARY_PATH="$root/usr/$libdir" "$root/usr/sbin/paneld" --version | grep -qx "paneld $version" &&
	pass "paneld --version" || fail "paneld does not run"

# 2. Another project finds the library.
prefix=$root/usr
if cmake -S "$top/packaging/consumer" -B "$work/consumer" -G Ninja \
	-DCMAKE_PREFIX_PATH="$prefix" >"$work/consumer.log" 2>&1 &&
	cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1; then
	out=$(LD_LIBRARY_PATH="$prefix/$libdir" "$work/consumer/consumer" 2>&1 || true)
	if [[ $out == "connect to /nonexistent/panel.sock (is paneld running?): No such file or directory" ]]; then
		pass "find_package(PanelClient): built and ran ($out)"
	else
		fail "the find_package consumer said: $out"
	fi
else
	fail "find_package(PanelClient) consumer did not build (see $work/consumer.log)"
fi
flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root" \
	pkg-config --cflags --libs panel-client)
# shellcheck disable=SC2086
if g++ -o "$work/consumer-pc" "$top/packaging/consumer/consumer.cpp" $flags; then
	pass "pkg-config panel-client: $flags"
else
	fail "pkg-config panel-client flags do not build ($flags)"
fi

# 3. The unit, with ExecStart pointed into the staging root.
mkdir -p "$work/unit"
sed "s|/usr/sbin/paneld|$root/usr/sbin/paneld|" "$root/usr/lib/systemd/system/paneld.service" \
	>"$work/unit/paneld.service"
if systemd-analyze verify "$work/unit/paneld.service" >"$work/unit.log" 2>&1 && [ ! -s "$work/unit.log" ]; then
	pass "systemd-analyze verify paneld.service"
else
	fail "systemd-analyze verify paneld.service:"
	cat "$work/unit.log"
fi

if systemd-analyze security --offline=true "$work/unit/paneld.service" >"$work/security.log" 2>&1; then
	score=$(sed -n 's/^→ Overall exposure level for paneld.service: \([0-9.]*\) .*/\1/p' "$work/security.log")
	if [ -n "$score" ] && awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }'; then
		pass "systemd-analyze security paneld.service: exposure $score (at most 2.0)"
	else
		fail "systemd-analyze security paneld.service: exposure '${score:-?}', more than 2.0:"
		grep '✗' "$work/security.log" || cat "$work/security.log"
	fi
else
	fail "systemd-analyze security paneld.service:"
	cat "$work/security.log"
fi

# 4. The users and groups, made by systemd-sysusers in an empty root.
mkdir -p "$work/sysusers/etc"
if systemd-sysusers --root="$work/sysusers" - <"$root/usr/lib/sysusers.d/panel.conf" \
	>"$work/sysusers.log" 2>&1; then
	passwd=$work/sysusers/etc/passwd group=$work/sysusers/etc/group
	panel_gid=$(awk -F: '$1 == "panel" { print $3 }' "$group")
	user=$(awk -F: '$1 == "paneld" { print $4 ":" $7 }' "$passwd")
	uinput=$(awk -F: '$1 == "paneld-uinput" { print $3 ":" $4 }' "$group")
	panel_members=$(awk -F: '$1 == "panel" { print $4 }' "$group")
	if [[ -n $panel_gid && $user == "$panel_gid:/usr/sbin/nologin" && $uinput == *:paneld &&
		-z $panel_members ]]; then
		pass "sysusers: user paneld in group panel ($panel_gid), group paneld-uinput (${uinput%%:*}) with paneld alone"
	else
		fail "sysusers made:"
		cat "$passwd" "$group"
	fi
else
	fail "systemd-sysusers on panel.conf:"
	cat "$work/sysusers.log"
fi

# 5. The rule. This udevadm has no verify; its test command reads every
#    rules file and reports each fault with file:line.
mkdir -p "$work/udev/rules.d"
cp "$root/usr/lib/udev/rules.d/60-panel.rules" "$work/udev/rules.d/"
{ cat /etc/group; echo 'panel:x:59999:'; echo 'paneld-uinput:x:59998:'; } >"$work/udev/group"
unshare -m sh -c "mount --bind '$work/udev/rules.d' /etc/udev/rules.d &&
	mount -t tmpfs none /usr/lib/udev/rules.d && mount --bind '$work/udev/group' /etc/group &&
	udevadm test --action=add /sys/class/mem/null" >"$work/udev.log" 2>&1 || true
if grep -q 'Reading rules file: /etc/udev/rules.d/60-panel.rules' "$work/udev.log" &&
	! grep -q '60-panel.rules:[0-9]' "$work/udev.log"; then
	pass "udevadm read 60-panel.rules without a fault"
else
	fail "udevadm on 60-panel.rules:"
	grep -E 'rules' "$work/udev.log" || tail -20 "$work/udev.log"
fi

# 6. dkms against the 6.1 test kernel (the pad operations come from the
#    stand-in's symbols, as a GPIO driver outside the kernel gives them).
tree=$("$top/vm/kernel/build-kernel.sh" 6.1 | tail -n 1)
release=$(cat "$tree/include/config/kernel.release")
# The stand-in's symbols, from the test command's own 6.1 build when it has
# run (the same tree and sources), else from a build of our own.
symvers=$top/build/src-6.1/vm/padsim/Module.symvers
if [ ! -s "$symvers" ] || [ "$symvers" -ot "$tree/Module.symvers" ]; then
	symvers=$work/modules/src-6.1/vm/padsim/Module.symvers
	PANEL_BUILD=$work/modules "$top/scripts/build-modules.sh" 6.1 >"$work/modules.log" 2>&1 ||
		fail "the 6.1 module build (for the stand-in's symbols) failed, see $work/modules.log"
fi
mkdir -p "$work/dkms"
dkms_args=(-m panel -v "$version" --sourcetree "$root/usr/src" --dkmstree "$work/dkms")
if dkms add "${dkms_args[@]}" >"$work/dkms.log" 2>&1 &&
	ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- KBUILD_EXTRA_SYMBOLS=$symvers \
		dkms build "${dkms_args[@]}" -k "$release" --kernelsourcedir "$tree" >>"$work/dkms.log" 2>&1; then
	built=$(find "$work/dkms/panel/$version/$release" -name '*.ko' -printf '%f ' | sort)
	arm=$(find "$work/dkms/panel/$version/$release" -name '*.ko' -exec file {} + | grep -c 'ARM')
	if [[ $arm -eq 2 ]]; then
		pass "dkms build for $release: $built"
	else
		fail "dkms built '$built' ($arm ARM modules)"
	fi
else
	fail "dkms add/build failed:"
	tail -20 "$work/dkms.log"
fi
# A kernel that is not ARM's (a desk's own) is skipped, not failed: dkms
# says 77, which its install hooks take for "not for this kernel".
other=$work/other-kernel
mkdir -p "$other/include/config"
echo CONFIG_X86_64=y >"$other/.config"
echo 6.1.0-desk-amd64 >"$other/include/config/kernel.release"
rc=0
dkms build "${dkms_args[@]}" -k 6.1.0-desk-amd64 --kernelsourcedir "$other" >"$work/dkms-other.log" 2>&1 || rc=$?
if [ "$rc" -eq 77 ]; then
	pass "dkms skips a kernel without CONFIG_ARM (status 77)"
else
	fail "dkms build for a kernel without CONFIG_ARM: status $rc, expected 77 (see $work/dkms-other.log)"
fi

# 7. One version: the Debian packages' upstream version is the project's.
changelog=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
upstream=${changelog#*:}
upstream=${upstream%-*}
if [ "$upstream" = "$version" ]; then
	pass "debian/changelog's version $changelog is the project's $version"
else
	fail "debian/changelog names $changelog, the project (cmake/PanelVersion.cmake) $version"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
