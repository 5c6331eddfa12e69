#!/usr/bin/env bash
# The panel page's browser tests: builds the host server, installs the test's
# npm packages (npm ci, once per package-lock.json), and runs
# panel.test.mjs against one boot of the virtual board.
#
#   web/test/run.sh [KERNEL]     (default 6.1; the kernel, its modules and the
#                                board programs must be built)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
kernel=${1:-6.1}
cd "$top"

cmake -S web -B build/web -G Ninja >/dev/null
cmake --build build/web >/dev/null

# node_modules is kept while the lock file is unchanged.
key=$(sha256sum "$here/package-lock.json" | cut -c1-16)
if [[ ! -f $here/node_modules/.lock-$key ]]; then
	(cd "$here" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
	touch "$here/node_modules/.lock-$key"
fi

exec node "$here/panel.test.mjs" --kernel "$kernel" --out "build/web-test-$kernel"
