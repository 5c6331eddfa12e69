#!/usr/bin/env bash
# The panel page's tests: builds the host server and runs its unit tests
# (panel-web-test: sockets on 127.0.0.1, no board), installs the browser
# test's npm packages (npm ci, once per package-lock.json), and runs
# panel.test.mjs against one boot of the virtual board.
#
#   web/test/run.sh [KERNEL]     (default 6.1; the kernel, its modules and the
#                                board programs must be built)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
kernel=${1:-6.1}
cd "$top"

"$top/web/build.sh"
build/web/panel-web-test --gtest_brief=1

# node_modules is kept while the lock file is unchanged, and a copy of it
# under the lock file's key in the cache serves any checkout (a fresh clone
# too) without npm.
# Page tests side by side (one per kernel, or in other checkouts) take
# turns here.
key=$(sha256sum "$here/package-lock.json" | cut -c1-16)
kept=${PANEL_CACHE:-$HOME/.cache/panel}/web-node_modules/$key
mkdir -p "$(dirname "$kept")"
exec 9>"$(dirname "$kept")/.lock"
flock 9
if [[ ! -f $here/node_modules/.lock-$key ]]; then
	rm -rf "$here/node_modules"
	if [[ -f $kept/.lock-$key ]]; then
		cp -a "$kept" "$here/node_modules"
	else
		(cd "$here" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
		touch "$here/node_modules/.lock-$key"
		rm -rf "$kept.tmp"
		mkdir -p "$(dirname "$kept")"
		cp -a "$here/node_modules" "$kept.tmp" && rm -rf "$kept" && mv "$kept.tmp" "$kept"
	fi
fi
flock -u 9
exec 9>&-

exec node "$here/panel.test.mjs" --kernel "$kernel" --out "build/web-test-$kernel"
