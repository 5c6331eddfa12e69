#!/usr/bin/env bash
# Builds the page's server, build/web/panel-web, through the project's
# shared compiler cache. Quiet unless the build fails. Two page tests of one
# checkout (one per kernel) start side by side: the build tree is theirs in
# turn.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
mkdir -p build
exec 9>build/.web-build.lock
flock 9
. scripts/lib/compiler-cache.sh
use_compiler_cache "$top"
cmake -S web -B build/web -G Ninja >/dev/null
cmake --build build/web >/dev/null
