#!/usr/bin/env bash
# Checks that every Debian package a script of the project asks for is in
# the up-front list of scripts/install-deps.sh. The test command installs
# that list before its stages start side by side; a package left out of it
# is installed by a stage while the others run, which on a fresh machine
# means apt's locks are fought over mid-run.
#
#   scripts/check-packages.sh [FILE...]    (default: every shell script of the tree)
#
# What counts as asking: the words of each `ensure_packages` call (an
# array "${NAME[@]}" stands for the literal words of NAME=( ... ) in the same
# file; a word with a $variable in it must match some listed package, with
# the variable taken as any text), and any apt-get install outside
# scripts/lib/ensure-packages.sh, which must go through ensure_packages.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
upfront_file=scripts/install-deps.sh
library=scripts/lib/ensure-packages.sh

# commands FILE: the file with backslash-continued lines joined and comments
# dropped.
commands() {
	sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$1" | sed -e 's/^[[:space:]]*#.*$//' -e 's/[[:space:]]#.*$//'
}

# array_words FILE NAME: the literal words of NAME=( ... ) in FILE.
array_words() {
	awk -v name="$2" '
		!inside && $0 ~ "^[[:space:]]*" name "=\\(" { inside = 1; sub("^[^(]*\\(", "") }
		inside {
			line = $0; sub(/#.*/, "", line)
			done = sub(/\).*/, "", line)
			printf "%s\n", line
			if (done) inside = 0
		}' "$1" | tr -s ' \t' '\n\n' | grep -v '^$' || true
}

# asked FILE: every package name FILE asks ensure_packages for, one a line.
asked() {
	local file=$1 line word
	commands "$file" | grep -E '(^|[;&|({[:space:]])ensure_packages[[:space:]]' |
		grep -vE 'ensure_packages[[:space:]]*\(\)' | while IFS= read -r line; do
		line=${line#*ensure_packages}
		for word in $line; do
			case $word in
			'||' | '&&' | ';' | '|' | ')' | '>'* | '2>'* | '&>'*) break ;;
			'"${'*'[@]}"') array_words "$file" "$(sed -E 's/^"\$\{([A-Za-z_]+)\[@\]\}"$/\1/' <<<"$word")" ;;
			*) printf '%s\n' "${word//\"/}" ;;
			esac
		done
	done
}

mapfile -t upfront < <(asked "$upfront_file" | sort -u)
[ ${#upfront[@]} -gt 20 ] || { echo "could not read the up-front list of $upfront_file"; echo "0 passed, 1 failed"; exit 1; }

if [ $# -gt 0 ]; then
	files=("$@")
else
	mapfile -t files < <(find . \( -name build -o -name .git -o -name node_modules \) -prune -o \
		-type f -name '*.sh' -print | sed 's|^\./||' | sort)
	# The scripts the tree cannot do without: a search that misses them
	# would check nothing and pass.
	for needed in run-tests.sh vm/kernel/build-kernel.sh packaging/check-install.sh; do
		printf '%s\n' "${files[@]}" | grep -qx "$needed" ||
			{ echo "the search for scripts missed $needed"; echo "0 passed, 1 failed"; exit 1; }
	done
fi

bad=0 checked=0
for file in "${files[@]}"; do
	# The list itself, and this script, whose messages name the calls.
	[ "$file" = "$upfront_file" ] || [ "$file" = scripts/check-packages.sh ] && continue
	checked=$((checked + 1))
	while IFS= read -r pkg; do
		[ -n "$pkg" ] || continue
		if [[ $pkg == *'$'* ]]; then
			glob=$(sed -E 's/\$\{?[A-Za-z_][A-Za-z0-9_]*\}?/*/g' <<<"$pkg")
			found=0
			for listed in "${upfront[@]}"; do
				# shellcheck disable=SC2053 # a glob on purpose
				[[ $listed == $glob ]] && { found=1; break; }
			done
		else
			found=0
			for listed in "${upfront[@]}"; do
				[ "$listed" = "$pkg" ] && { found=1; break; }
			done
		fi
		if [ $found -eq 0 ]; then
			echo "$file asks for $pkg, which $upfront_file does not install"
			bad=1
		fi
	done < <(asked "$file")
	if [ "$file" != "$library" ] && commands "$file" | grep -qE 'apt-get[[:space:]]+(-[^[:space:]]+[[:space:]]+)*install'; then
		echo "$file runs apt-get install itself: use ensure_packages ($library)"
		bad=1
	fi
done
echo "$checked scripts checked against the ${#upfront[@]} packages of $upfront_file"
if [ $bad -eq 0 ]; then
	echo "1 passed, 0 failed"
else
	echo "0 passed, 1 failed"
	exit 1
fi
