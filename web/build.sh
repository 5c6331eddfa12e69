#!/usr/bin/env bash
# Builds the page's server, build/web/panel-web, through the project's
# shared compiler cache. Quiet unless the build fails.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
. scripts/lib/compiler-cache.sh
use_compiler_cache "$top"
cmake -S web -B build/web -G Ninja >/dev/null
cmake --build build/web >/dev/null
