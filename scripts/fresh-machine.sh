#!/usr/bin/env bash
# Runs the README's two commands as a new user would on a fresh Debian 12
# machine: in a minimal Debian 12 root (debootstrap --variant=minbase, which
# has nothing but apt), as root, with a clone of this checkout's HEAD at the
# same place beside the shared kernel folder. Slow (the root's packages and
# the kernels are all fetched and built anew): about 7 minutes on 15 cores.
#
#   scripts/fresh-machine.sh [--keep]    (as root; needs debootstrap)
#
# The root is made in build/fresh-machine/root and removed at the end
# (--keep leaves it). The host's extra CA certificates
# (/usr/local/share/ca-certificates) go into the root, as a machine behind
# the same proxy has them. The logs: build/fresh-machine/{tests,start}.log.
# Exit status 0 only when both commands passed.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
shared=${PANEL_SHARED:-$top/../shared}
work=$top/build/fresh-machine
root=$work/root
keep=0
case ${1:-} in
--keep) keep=1 ;;
'') ;;
-h | --help) sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
*) echo "fresh-machine: unknown argument '$1'" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "fresh-machine: run it as root" >&2; exit 2; }
[ -d "$shared/kernel" ] || { echo "fresh-machine: no $shared/kernel (PANEL_SHARED)" >&2; exit 2; }
. "$top/scripts/lib/ensure-packages.sh"
ensure_packages debootstrap git

mounts=()
cleanup() {
	local i
	for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[$i]}" 2>/dev/null || true; done
	[ $keep -eq 0 ] || return 0
	# Never remove through a mount left behind (the host's /dev, /proc, ...).
	if grep -q " $root[ /]" /proc/mounts; then
		echo "fresh-machine: $root is still mounted on; left as it is" >&2
	else
		rm -rf --one-file-system "$root"
	fi
}
trap cleanup EXIT
mount_on() { mount "$@"; mounts+=("${*: -1}"); }

if grep -q " $root[ /]" /proc/mounts; then
	echo "fresh-machine: $root has mounts on it (an earlier run's?); unmount them first" >&2
	exit 1
fi
rm -rf --one-file-system "$root"
mkdir -p "$work"
echo "fresh-machine: debootstrap into $root"
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1
# The archives this machine's apt uses, and its name servers.
rm -f "$root/etc/apt/sources.list"
cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || true
[ ! -f /etc/apt/sources.list ] || cp /etc/apt/sources.list "$root/etc/apt/"
cp /etc/resolv.conf "$root/etc/"
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
	mkdir -p "$root/usr/local/share/ca-certificates" "$root/etc/ssl/certs"
	cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
	cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/"
fi
# The root is a mount of its own, as a machine's root is (unshare -m needs it).
mount_on --bind "$root" "$root"
for d in proc sys dev dev/pts; do mount_on --bind "/$d" "$root/$d"; done
mkdir -p "$root/dev/shm"
mount_on -t tmpfs tmpfs "$root/dev/shm"
# The checkout at the same place beside the shared folder.
mkdir -p "$root/work/shared"
cp -a "$shared/." "$root/work/shared/"
git clone -q "$top" "$root/work/main"

in_root() {
	chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
		TERM=dumb LANG=C.UTF-8 ${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt} \
		bash -c "cd /work/main && $1" </dev/null
}
status=0
echo "fresh-machine: ./run-tests.sh (log: $work/tests.log)"
in_root ./run-tests.sh >"$work/tests.log" 2>&1 || status=1
tail -n 1 "$work/tests.log"
echo "fresh-machine: ./start-board.sh (log: $work/start.log)"
in_root ./start-board.sh >"$work/start.log" 2>&1 || status=1
tail -n 1 "$work/start.log"
exit $status
