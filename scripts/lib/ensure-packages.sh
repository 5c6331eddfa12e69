# Sourced by the project's scripts.
#
# ensure_packages NAME...: installs, through apt-get, the Debian packages
# among its arguments that this machine lacks. Quiet when all are there;
# an install needs root.
#
# The test command runs its stages side by side, and each stage installs
# what it misses, so two installs can start at once. Every apt call made
# here therefore holds one lock file of the project's (PANEL_APT_LOCK) for
# its whole length, and a stage that finds the lock taken waits its turn,
# then installs only what is still missing. An apt run by someone else
# holds apt's own locks: dpkg's lock is waited for (DPkg::Lock::Timeout),
# and the lists lock of `apt-get update`, which that option does not cover,
# by trying again every few seconds.
#
# apt_get ARG...: apt-get ARG... under the project's lock (for callers that
# need another apt verb, such as `download`).

panel_apt_lock=${PANEL_APT_LOCK:-/var/lock/panel-apt.lock}
panel_apt_wait_s=600

# missing_packages NAME...: prints those of NAME... that are not installed.
missing_packages() {
	local pkg
	for pkg in "$@"; do
		dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null |
			grep -q 'install ok installed' || printf '%s\n' "$pkg"
	done
}

# apt_get_retrying ARG...: one apt-get call, tried again while another
# program holds one of apt's locks; its output goes to stderr on failure.
apt_get_retrying() {
	local waited=0 err
	while :; do
		if err=$(DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$panel_apt_wait_s \
			"$@" 2>&1 >/dev/null); then
			return 0
		fi
		if [[ $err == *'Could not get lock'* ]] && [ $waited -lt $panel_apt_wait_s ]; then
			[ $waited -gt 0 ] || echo "${0##*/}: apt is busy; waiting for its lock" >&2
			sleep 5
			waited=$((waited + 5))
			continue
		fi
		printf '%s\n' "$err" >&2
		return 1
	done
}

# with_apt_lock CMD...: CMD... run holding the project's apt lock.
with_apt_lock() {
	mkdir -p "$(dirname "$panel_apt_lock")"
	(
		flock 9
		"$@"
	) 9>"$panel_apt_lock"
}

apt_get() {
	with_apt_lock apt_get_retrying "$@"
}

# install_still_missing NAME...: installs those of NAME... not installed
# yet (another stage may have installed them while this one waited).
install_still_missing() {
	local missing
	missing=$(missing_packages "$@")
	[ -z "$missing" ] && return 0
	echo "${0##*/}: installing $(echo $missing)" >&2
	apt_get_retrying update -qq &&
		apt_get_retrying install -y -qq --no-install-recommends $missing
}

ensure_packages() {
	local missing
	missing=$(missing_packages "$@")
	[ -z "$missing" ] && return 0
	if [ "$(id -u)" -ne 0 ]; then
		echo "${0##*/}: missing $(echo $missing); install them as root" >&2
		return 1
	fi
	with_apt_lock install_still_missing $missing
}
