# Sourced by the scripts that configure CMake build trees.
#
# use_compiler_cache TOP: compiles through ccache, when it is installed, with
# one cache for every checkout of the project (in ${PANEL_CACHE:-~/.cache/panel}).
# Paths under TOP are hashed relative to it and the working directory is
# left out of the hash, so a fresh clone of the same sources compiles from
# the cache; the precompiled headers of the host bench are cached as well
# (that needs the pch_defines and time_macros sloppiness). The launcher takes
# effect when a build tree is first configured.
use_compiler_cache() {
	command -v ccache >/dev/null || return 0
	export CCACHE_DIR=${PANEL_CACHE:-$HOME/.cache/panel}/ccache
	export CCACHE_BASEDIR=$1
	export CCACHE_NOHASHDIR=1
	export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
	export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-4G}
	export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
}
