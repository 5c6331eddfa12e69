#!/usr/bin/env bash
# Tests of packaging/check-install.sh's command line, the cases that stop
# before anything is built: --help answers (and makes no folder of that
# name), an unknown option is refused, and a folder the script did not make
# is refused with every file in it left as it was.
#
#   tests/check-install-test.sh      (exit status 0 when every case passed)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
script=$top/packaging/check-install.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 cases=0

check() { # NAME CONDITION...: one case
	local name=$1
	shift
	cases=$((cases + 1))
	if "$@"; then
		printf 'ok: %s\n' "$name"
	else
		printf 'not ok: %s\n' "$name"
		failures=$((failures + 1))
	fi
}

cd "$work"
status=0
"$script" --help >help.out 2>&1 || status=$?
check "--help exits 0" test "$status" -eq 0
check "--help prints the usage" grep -q '^Usage: packaging/check-install.sh \[WORK_DIR\]' help.out
check "--help makes no folder" test ! -e ./--help
status=0
"$script" -h >/dev/null 2>&1 || status=$?
check "-h exits 0" test "$status" -eq 0

status=0
"$script" --frobnicate >unknown.out 2>&1 || status=$?
check "an unknown option exits 2" test "$status" -eq 2
check "an unknown option is named" grep -q "unknown option '--frobnicate'" unknown.out
check "an unknown option makes no folder" test ! -e ./--frobnicate

mkdir mine
echo "keep me" >mine/notes.txt
mkdir mine/build
echo "keep me too" >mine/build/result
status=0
"$script" mine >foreign.out 2>&1 || status=$?
check "a folder it did not make exits 2" test "$status" -eq 2
check "a folder it did not make is named" \
	grep -q 'mine exists and was not made by check-install.sh' foreign.out
check "its files are left" test "$(cat mine/notes.txt mine/build/result)" = "keep me
keep me too"
check "nothing is added to it" test "$(find mine | sort | tr '\n' ' ')" = \
	"mine mine/build mine/build/result mine/notes.txt "

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
