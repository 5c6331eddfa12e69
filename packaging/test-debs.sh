#!/usr/bin/env bash
# Installs the amd64 packages into a fresh minimal Debian 12 root and checks
# them as a user of the packages would find them:
#   1. apt installs them, with their dependencies from the archive;
#   2. paneld --version, panelctl --help, the unit (enabled, verified), the
#      udev rule (every group it names exists), the configuration as a
#      conffile, dkms status;
#   3. a reinstall (an upgrade's maintainer scripts) keeps a changed
#      configuration and leaves dkms as it was; a program built against
#      libpanel-client-dev with find_package and with pkg-config runs;
#   4. remove keeps the configuration, purge leaves nothing behind: the
#      root's files are as they were before the install, except the group
#      entries the service's sysusers file made, which stay.
# The root is made with debootstrap once (minbase, plus cmake, g++ and
# pkgconf for step 3) and kept as a tarball in the project's cache; every
# run unpacks it anew. Needs root and Debian's archive.
# Usage: packaging/test-debs.sh [--debs DIR] [WORK_DIR]
#   --debs DIR   the packages to test (default: packaging/build-debs.sh
#                --arch amd64 builds them into build/debs/amd64)
#   WORK_DIR     default build/test-debs
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
debs=
work=
while [ $# -gt 0 ]; do
	case $1 in
	--debs) debs=$(realpath "$2"); shift 2 ;;
	-h | --help) awk 'NR > 1 && /^#/ {sub(/^# ?/, ""); print; next} NR > 1 {exit}' "$0"; exit 0 ;;
	-*) echo "test-debs: unknown option $1 (--help)" >&2; exit 2 ;;
	*) work=$1; shift ;;
	esac
done
work=$(realpath -m "${work:-$top/build/test-debs}")

if [ "$(id -u)" -ne 0 ]; then
	echo "test-debs: needs root (debootstrap, chroot)" >&2
	exit 1
fi
# Every mount below lives in a mount namespace of this run's own, so none
# outlives it, however it ends.
if [ "${PANEL_TEST_DEBS_NAMESPACE:-}" != 1 ]; then
	PANEL_TEST_DEBS_NAMESPACE=1 exec unshare --mount --propagation private --fork -- \
		"$0" ${debs:+--debs "$debs"} "$work"
fi

. "$top/scripts/lib/ensure-packages.sh"
ensure_packages debootstrap debian-archive-keyring util-linux
start=$SECONDS
phase_start=$SECONDS
say() { printf 'test-debs: %s\n' "$*"; }
failed=0
passed=0
pass() { say "ok: $*"; passed=$((passed + 1)); }
fail() { say "FAIL: $*"; failed=$((failed + 1)); }
check() { # check DESCRIPTION EXPECTED ACTUAL
	if [ "$2" = "$3" ]; then pass "$1: $3"; else fail "$1: expected '$2', got '$3'"; fi
}
phase() { say "-- $1: $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

version=$(cmake -P "$top/cmake/PanelVersion.cmake")
if [ -z "$debs" ]; then
	"$top/packaging/build-debs.sh" --arch amd64
	debs=$top/build/debs/amd64
fi
ours=(panel-dkms paneld panelctl padwave libpanel-client0 libpanel-client-dev)
files=()
for pkg in "${ours[@]}"; do
	f=$(find "$debs" -maxdepth 1 -name "${pkg}_${version}_*.deb" | head -n 1)
	[ -n "$f" ] || { say "no ${pkg}_${version}_*.deb in $debs"; exit 1; }
	files+=("$f")
done
phase "packages: ${#files[@]} in $debs"

# The minimal root, made once, from the archives this machine's apt uses.
suite=bookworm
# shellcheck disable=SC2016 # apt's format, not an expansion
sources=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Origin: Debian' 2>/dev/null |
	grep -E " $suite(-updates|-security)?$" | sort -u)
mirror=$(awk -v s="$suite" '$2 == s {print $1; exit}' <<<"$sources")
[ -n "$mirror" ] || { say "this machine's apt has no Debian $suite archive"; exit 1; }
base_tools=(cmake g++ pkgconf)
cache=${PANEL_CACHE:-$HOME/.cache/panel}/debian-root
key=$(printf '%s\n' "$sources" minbase "${base_tools[@]}" lists | sha256sum | cut -c1-12)
base=$cache/$suite-minbase-$key.tar
mkdir -p "$cache" "$work"

mount_root() { # mount_root DIR: what apt and the maintainer scripts need
	mount -t proc proc "$1/proc"
	mount --rbind /dev "$1/dev"
	mount -t tmpfs tmpfs "$1/run"
	mount -t tmpfs tmpfs "$1/tmp"
	cp /etc/resolv.conf "$1/etc/resolv.conf"
}
unmount_root() { umount -R "$1/proc" "$1/dev" "$1/run" "$1/tmp"; }
in_dir() { # in_dir DIR COMMAND...: runs COMMAND in the root DIR
	local dir=$1
	shift
	chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
		DEBIAN_FRONTEND=noninteractive "$@"
}
apt_in() { # apt_in DIR ARGS...: apt-get, quiet, no recommends
	local dir=$1
	shift
	in_dir "$dir" apt-get -qq -o Dpkg::Use-Pty=0 --no-install-recommends "$@"
}

(
	flock 9
	[ -s "$base" ] && exit 0
	say "making the minimal $suite root (once; kept in $base)"
	fresh=$cache/make-root
	rm -rf "$fresh"
	debootstrap --variant=minbase "$suite" "$fresh" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
		{ tail -n 20 "$cache/debootstrap.log" >&2; exit 1; }
	awk '{print "deb", $1, $2, "main"}' <<<"$sources" >"$fresh/etc/apt/sources.list"
	mount_root "$fresh"
	apt_in "$fresh" update
	apt_in "$fresh" install -y "${base_tools[@]}" >"$cache/base-tools.log" 2>&1 ||
		{ tail -n 20 "$cache/base-tools.log" >&2; exit 1; }
	apt_in "$fresh" clean
	unmount_root "$fresh"
	# The package lists stay: a run's update then fetches only what changed.
	rm -f "$fresh/etc/resolv.conf"
	rm -f "$cache/$suite"-minbase-*.tar # roots of other recipes
	tar -C "$fresh" -cf "$base.part" . && mv "$base.part" "$base"
	rm -rf "$fresh"
) 9>"$cache/.lock"
root=$work/root
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$base"
mount_root "$root"
inroot() { in_dir "$root" "$@"; }
phase "a fresh root from $(basename "$base")"
apt_in "$root" update
phase "apt-get update"

# What the packages need from the archive is installed first, so that the
# root's state without them is known (and is what purge must return to).
mkdir -p "$root/tmp/debs"
cp "${files[@]}" "$root/tmp/debs/"
in_debs=()
for f in "${files[@]}"; do in_debs+=("/tmp/debs/${f##*/}"); done
mapfile -t deps < <(apt_in "$root" install -s "${in_debs[@]}" | sed -n 's/^Inst \([^ ]*\) .*/\1/p' |
	grep -vxF -f <(printf '%s\n' "${ours[@]}") || true)
apt_in "$root" install -y "${deps[@]}" >"$work/deps.log" 2>&1 ||
	{ tail -n 20 "$work/deps.log"; exit 1; }
say "dependencies from the archive: ${#deps[@]} packages (${deps[*]:0:12} ...)"
snapshot() { # snapshot NAME: the root's files and /etc's contents
	inroot sh -c 'find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
		-o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \) -prune \
		-o -print | sort' >"$work/$1.files"
	inroot sh -c 'find /etc -xdev -type f ! -name ld.so.cache -exec md5sum {} + | sort -k 2' >"$work/$1.etc"
}
snapshot before
phase "dependencies installed"

# 1. The install.
if apt_in "$root" install -y "${in_debs[@]}" >"$work/install.log" 2>&1; then
	pass "apt installed ${ours[*]}"
else
	fail "apt did not install them:"
	tail -n 30 "$work/install.log"
fi
newly=$(grep -c '^Setting up ' "$work/install.log" || true)
check "packages set up by the install" "${#ours[@]}" "$newly"
state() { # state PACKAGE: dpkg's two letters (ii, rc, ...), nothing once it is gone
	local s
	# shellcheck disable=SC2016 # a dpkg-query format, not an expansion
	s=$(inroot dpkg-query -W -f '${db:Status-Abbrev}' "$1" 2>/dev/null | tr -d ' ') || true
	case $s in un | pn) s= ;; esac
	printf '%s' "$s"
}
states() { for pkg in "${ours[@]}"; do printf '%s=%s ' "$pkg" "$(state "$pkg")"; done; }
check "dpkg status of every package" \
	"panel-dkms=ii paneld=ii panelctl=ii padwave=ii libpanel-client0=ii libpanel-client-dev=ii " "$(states)"
phase "installed"

# 2. What the packages put in place.
check "paneld --version" "paneld $version" "$(inroot paneld --version 2>&1)"
help=$(inroot panelctl --help 2>&1) && rc=0 || rc=$?
check "panelctl --help exit status" 0 "$rc"
listed=$(for sub in keys out lcd color brightness status; do
	grep -qE "^  $sub " <<<"$help" && printf '%s ' "$sub"; done)
check "panelctl --help lists the commands" "keys out lcd color brightness status " "$listed"
check "padwave on an empty trace (no frame: exit status 1)" 1 \
	"$(inroot sh -c 'padwave --frame 0 </dev/null >/dev/null 2>&1; echo $?')"

unit=$(inroot dpkg-query -L paneld | grep -E '^/lib/systemd/system/[^/]+\.service$' || true)
check "paneld's unit" /lib/systemd/system/paneld.service "$unit"
check "systemctl is-enabled paneld" enabled "$(inroot systemctl is-enabled paneld.service 2>&1)"
verify=$(inroot systemd-analyze verify "$unit" 2>&1) && rc=0 || rc=$?
check "systemd-analyze verify paneld.service (status, output)" "0 " "$rc $verify"
execs=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$root$unit")
check "the unit's ExecStart is paneld" /usr/sbin/paneld "$execs"

rules=$(inroot dpkg-query -L paneld | grep -E '^/lib/udev/rules\.d/.+\.rules$' || true)
check "paneld's udev rules" /lib/udev/rules.d/60-panel.rules "$rules"
groups=$(for r in $rules; do grep -ho 'GROUP="[^"]*"' "$root$r"; done | cut -d'"' -f2 | sort -u | tr '\n' ' ')
absent=$(for g in $groups; do inroot getent group "$g" >/dev/null || printf "%s " "$g"; done)
if [ -n "$groups" ] && [ -z "$absent" ]; then
	pass "every group the rules name exists: $groups"
else
	fail "groups the rules name: '$groups'; absent: '$absent'"
fi
sock_group=$(sed -n '/^\[socket\]/,/^\[/s/^group *= *"\(.*\)"/\1/p' "$root/etc/panel/paneld.toml")
if [ -n "$sock_group" ] && inroot getent group "$sock_group" >/dev/null; then
	pass "the socket's group in /etc/panel/paneld.toml exists: $sock_group"
else
	fail "the socket's group in /etc/panel/paneld.toml ('$sock_group') does not exist"
fi
# shellcheck disable=SC2016 # a dpkg-query format, not an expansion
conffiles=$(inroot dpkg-query -W -f '${Conffiles}' paneld | awk 'NF {print $1}' | tr '\n' ' ')
check "paneld's conffiles" "/etc/panel/paneld.toml " "$conffiles"
# No kernel headers in the root: dkms has the sources and builds nothing.
check "dkms status" "panel/$version: added" "$(inroot dkms status 2>&1)"
phase "contents checked"

# An upgrade's maintainer scripts, through a reinstall: the old package's
# prerm takes the module sources out of dkms, the new postinst adds them
# again, and a configuration the administrator changed is kept.
echo '# changed here' >>"$root/etc/panel/paneld.toml"
if apt_in "$root" install -y --reinstall "${in_debs[@]}" >"$work/reinstall.log" 2>&1; then
	pass "apt reinstalled them"
else
	fail "apt did not reinstall them (see $work/reinstall.log)"
fi
check "dpkg status after the reinstall" \
	"panel-dkms=ii paneld=ii panelctl=ii padwave=ii libpanel-client0=ii libpanel-client-dev=ii " "$(states)"
check "dkms status after the reinstall" "panel/$version: added" "$(inroot dkms status 2>&1)"
check "the changed configuration after the reinstall" "# changed here" "$(tail -n 1 "$root/etc/panel/paneld.toml")"
phase "reinstalled"

# 3. A program of another project against libpanel-client-dev.
cp -r "$top/packaging/consumer" "$root/tmp/consumer"
expect="connect to /nonexistent/panel.sock (is paneld running?): No such file or directory"
if inroot cmake -S /tmp/consumer -B /tmp/consumer/build >"$work/consumer.log" 2>&1 &&
	inroot cmake --build /tmp/consumer/build >>"$work/consumer.log" 2>&1; then
	check "find_package(PanelClient) program's output" "$expect" "$(inroot /tmp/consumer/build/consumer 2>&1)"
else
	fail "find_package(PanelClient): the program does not build (see $work/consumer.log)"
fi
flags=$(inroot pkg-config --cflags --libs panel-client 2>&1)
# shellcheck disable=SC2086
if inroot g++ -o /tmp/consumer/pc /tmp/consumer/consumer.cpp $flags >"$work/consumer-pc.log" 2>&1; then
	check "pkg-config panel-client ($flags) program's output" "$expect" "$(inroot /tmp/consumer/pc 2>&1)"
else
	fail "pkg-config panel-client ($flags): the program does not build (see $work/consumer-pc.log)"
fi
phase "programs built against the library"

# 4. Remove, then purge.
apt_in "$root" remove -y "${ours[@]}" >"$work/remove.log" 2>&1 || fail "apt-get remove (see $work/remove.log)"
check "dpkg status after remove (rc: configuration kept)" \
	"panel-dkms= paneld=rc panelctl= padwave= libpanel-client0= libpanel-client-dev= " "$(states)"
if inroot test -f /etc/panel/paneld.toml; then pass "remove keeps /etc/panel/paneld.toml"; else fail "remove took /etc/panel/paneld.toml"; fi
check "dkms status after remove" "" "$(inroot dkms status 2>&1)"
# apt knows only the packages that left their configuration behind.
kept=()
for pkg in "${ours[@]}"; do [ "$(state "$pkg")" = rc ] && kept+=("$pkg"); done
apt_in "$root" purge -y "${kept[@]}" >"$work/purge.log" 2>&1 || fail "apt-get purge ${kept[*]} (see $work/purge.log)"
check "dpkg status after purge" \
	"panel-dkms= paneld= panelctl= padwave= libpanel-client0= libpanel-client-dev= " "$(states)"
snapshot after
if diff "$work/before.files" "$work/after.files" >"$work/files.diff"; then
	pass "after purge the root has the files it had before the install ($(wc -l <"$work/after.files") paths)"
else
	fail "after purge the root's files differ from before the install:"
	cat "$work/files.diff"
fi
# The accounts the sysusers file made stay, as Debian leaves them.
accounts=' /etc/(group|gshadow|passwd|shadow)-?$'
changed=$(diff <(grep -Ev "$accounts" "$work/before.etc") <(grep -Ev "$accounts" "$work/after.etc") || true)
if [ -z "$changed" ]; then
	pass "after purge /etc holds what it held, but for the account files"
else
	fail "after purge /etc differs from before the install:"
	printf '%s\n' "$changed"
fi
if [ -n "$sock_group" ] && inroot getent group "$sock_group" >/dev/null; then
	pass "group $sock_group stays after purge"
else
	fail "group '$sock_group' is gone after purge"
fi
phase "removed and purged"

unmount_root "$root"
say "took $((SECONDS - start)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
