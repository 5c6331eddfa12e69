# Sourced by the project's scripts.
#
# ensure_packages NAME...: installs, through apt-get, the Debian packages
# among its arguments that this machine lacks. Quiet when all are there;
# an install needs root.
ensure_packages() {
	local missing=() pkg
	for pkg in "$@"; do
		dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null |
			grep -q 'install ok installed' || missing+=("$pkg")
	done
	[ ${#missing[@]} -eq 0 ] && return 0
	if [ "$(id -u)" -ne 0 ]; then
		echo "${0##*/}: missing ${missing[*]}; install them as root" >&2
		return 1
	fi
	echo "${0##*/}: installing ${missing[*]}" >&2
	DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null &&
		DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
			install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
