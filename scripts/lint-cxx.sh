#!/usr/bin/env bash
# Checks the project's C++ (tools/, tests/, sim/, vm/, service/, bench/, web/)
# against the repository's .clang-format (check only: nothing is rewritten)
# and .clang-tidy, and with cppcheck (warnings, performance, portability),
# every file each time, in parallel.
#
#   scripts/lint-cxx.sh [format|tidy|cppcheck ...]      (default: all three)
#
# clang-tidy reads the flags of each file from compile_commands.json of the
# host bench's CMake project and of the board programs' (configured only,
# into build/lint/); a file neither builds is checked as plain C++20.
# A translation unit found clean is not analysed again while its text, its
# flags, the project's files it includes, the system's headers, the settings
# and clang-tidy stay as they were (results kept in
# ${PANEL_CACHE:-$HOME/.cache/panel}/lint).
#
# Prints each deviation, then one line per check and "N passed, N failed"
# (each of clang-format and clang-tidy is one check).
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. "$top/scripts/lib/ensure-packages.sh"
ensure_packages clang-format clang-tidy cppcheck cmake ninja-build g++ libgtest-dev \
	g++-arm-linux-gnueabihf || exit 1

checks=("$@")
[[ ${#checks[@]} -gt 0 ]] || checks=(format tidy cppcheck)
jobs=${PANEL_JOBS:-$(nproc)}
work=$top/build/lint
cache=${PANEL_CACHE:-$HOME/.cache/panel}/lint
mkdir -p "$work" "$cache"
passed=0
failed=0

dirs=()
for d in tools tests sim vm service bench web; do
	[[ -d $d ]] && dirs+=("$d")
done
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
	mapfile -t files < <(git ls-files -co --exclude-standard -- "${dirs[@]}" |
		grep -E '\.(cpp|hpp)$' | while read -r f; do [[ -f $f ]] && echo "$f"; done)
else
	mapfile -t files < <(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.hpp' \) | sort)
fi
echo "lint-cxx: ${#files[@]} C++ files in ${dirs[*]}"

check_format() {
	local out=$work/format.out n bad
	printf '%s\0' "${files[@]}" |
		xargs -0 -r -n 8 -P "$jobs" clang-format --dry-run -Werror >"$out" 2>&1
	n=$(grep -c ': error: ' "$out")
	if [[ $n -eq 0 ]] && ! grep -q . "$out"; then
		echo "ok - clang-format: ${#files[@]} files as .clang-format has them"
		passed=$((passed + 1))
	else
		cat "$out"
		bad=$(grep -E ': error: ' "$out" | cut -d: -f1 | sort -u | wc -l)
		echo "not ok - clang-format: $n deviations in $bad files (clang-format -i FILE mends them)"
		failed=$((failed + 1))
	fi
}

# The compile databases: configure only, nothing is built.
compile_dbs() {
	cmake -S . -B "$work/host" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
		-DCMAKE_BUILD_TYPE=Debug >"$work/host-configure.log" 2>&1 ||
		{ cat "$work/host-configure.log"; return 1; }
	cmake -S vm/programs -B "$work/programs" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
		-DCMAKE_TOOLCHAIN_FILE="$top/cmake/armhf-toolchain.cmake" \
		-DPANEL_VM_PROGRAMS_DIR="$work/programs/bin" >"$work/programs-configure.log" 2>&1 ||
		{ cat "$work/programs-configure.log"; return 1; }
	# The fuzz targets build with clang only, in a configuration of their own.
	cmake -S . -B "$work/fuzz" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
		-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DPANEL_FUZZ=ON -DPANEL_BENCH_PCH=OFF >"$work/fuzz-configure.log" 2>&1 ||
		{ cat "$work/fuzz-configure.log"; return 1; }
	# The page's server builds on its own (Boost, its tests' include path).
	cmake -S web -B "$work/web" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
		-DCMAKE_BUILD_TYPE=Debug >"$work/web-configure.log" 2>&1 ||
		{ cat "$work/web-configure.log"; return 1; }
	# One database: each file once (the host bench's entry first), plus plain
	# C++20 entries for sources no build lists.
	python3 - "$top" "$work" "${files[@]}" <<'EOF'
import json, os, shlex, sys
top, work, files = sys.argv[1], sys.argv[2], sys.argv[3:]
seen, merged = set(), []
for db in ("host", "programs", "fuzz", "web"):
    for e in json.load(open(os.path.join(work, db, "compile_commands.json"))):
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if not path.endswith(".cpp") or path in seen:
            continue
        seen.add(path)
        args = e.get("arguments") or shlex.split(e["command"])
        if db == "programs":
            # The cross compiler's own headers, for clang.
            args = [args[0], "--target=arm-linux-gnueabihf"] + args[1:]
        merged.append({"directory": e["directory"], "file": path, "arguments": args})
for f in files:
    path = os.path.realpath(os.path.join(top, f))
    if f.endswith(".cpp") and path not in seen:
        merged.append({"directory": top, "file": path,
                       "arguments": ["c++", "-std=c++20", "-Wall", "-Wextra",
                                     "-I" + os.path.dirname(path), "-c", path]})
os.makedirs(os.path.join(work, "db"), exist_ok=True)
json.dump(merged, open(os.path.join(work, "db", "compile_commands.json"), "w"), indent=1)
with open(os.path.join(work, "db", "units"), "w") as out:
    for e in merged:
        if e["file"].startswith(top + "/"):
            out.write(e["file"] + "\n")
EOF
}

# unit_keys: "KEY FILE" for each unit. A key covers the unit's text, its flags
# (without the checkout's path, so a clone elsewhere shares the results), every
# header of the project, the system's headers (by package version), the
# settings and clang-tidy.
unit_keys() {
	local common
	common=$({
		clang-tidy --version
		cat .clang-tidy .clang-format
		dpkg-query -W -f='${Package} ${Version}\n' libstdc++-12-dev libc6-dev linux-libc-dev \
			libgtest-dev libgmock-dev libfmt-dev libstdc++-12-dev-armhf-cross \
			libc6-dev-armhf-cross linux-libc-dev-armhf-cross 2>/dev/null
	} | sha256sum | cut -c1-32)
	# Each unit's key covers the project's files it includes, followed through
	# the include paths of its flags (and any -include), so a changed header
	# sends only the units that include it to clang-tidy again.
	python3 - "$top" "$work/db/compile_commands.json" "$common" <<'EOF2'
import hashlib, json, os, re, sys
top, db, common = sys.argv[1], sys.argv[2], sys.argv[3]
include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
texts = {}

def text_of(path):
    if path not in texts:
        with open(path, "rb") as f:
            texts[path] = f.read()
    return texts[path]

def project_files(entry):
    args, here = entry["arguments"], entry["directory"]
    dirs, forced, i = [], [], 0
    while i < len(args):
        a = args[i]
        for flag in ("-I", "-isystem", "-iquote"):
            if a == flag and i + 1 < len(args):
                dirs.append(os.path.join(here, args[i + 1]))
                i += 1
                break
            if a.startswith(flag) and len(a) > len(flag):
                dirs.append(os.path.join(here, a[len(flag):]))
                break
        if a == "-include" and i + 1 < len(args):
            forced.append(os.path.join(here, args[i + 1]))
            i += 1
        i += 1
    seen, todo = set(), [entry["file"]] + forced
    while todo:
        f = os.path.realpath(todo.pop())
        if f in seen or not f.startswith(top + "/") or not os.path.isfile(f):
            continue
        seen.add(f)
        for name in include.findall(text_of(f).decode("utf-8", "replace")):
            for base in [os.path.dirname(f)] + dirs:
                candidate = os.path.join(base, name)
                if os.path.isfile(candidate):
                    todo.append(candidate)
                    break
    return sorted(seen)

for e in json.load(open(db)):
    if not e["file"].startswith(top + "/"):
        continue
    h = hashlib.sha256(common.encode())
    h.update(" ".join(e["arguments"]).replace(top, "@TOP@").encode())
    for f in project_files(e):
        # (Generated files, such as the precompiled header's, name the
        # checkout's own path.)
        h.update(f.replace(top, "@TOP@").encode() + b"\0" +
                 text_of(f).replace(top.encode(), b"@TOP@"))
    print(h.hexdigest()[:24], e["file"])
EOF2
}

# tidy_one KEY FILE: clang-tidy on one unit; a clean result is kept.
tidy_one() {
	local key=$1 file=$2 out
	out=$(cd "$top" && clang-tidy --quiet -p "$work/db" "$file" 2>/dev/null)
	if grep -qE ': (warning|error): ' <<<"$out"; then
		printf '%s\n' "$out"
		return 1
	fi
	touch "$cache/$key.clean"
}
export -f tidy_one
export top work cache

check_tidy() {
	local out=$work/tidy.out n units
	if ! compile_dbs; then
		echo "not ok - clang-tidy: the compile databases could not be made"
		failed=$((failed + 1))
		return
	fi
	units=$(wc -l <"$work/db/units")
	unit_keys | while read -r key file; do
		[[ -f $cache/$key.clean ]] || printf '%s %s\n' "$key" "$file"
	done >"$work/todo"
	echo "lint-cxx: clang-tidy on $(wc -l <"$work/todo") of $units units (the rest are as when" \
		"last found clean)"
	xargs -r -P "$jobs" -L 1 bash -c 'tidy_one "$1" "$2"' _ <"$work/todo" >"$out" 2>&1
	n=$(grep -cE ': (warning|error): ' "$out")
	if [[ $n -eq 0 ]]; then
		echo "ok - clang-tidy: $units units (and the headers they include) as .clang-tidy has them"
		passed=$((passed + 1))
	else
		grep -E -A3 ': (warning|error): ' "$out" | grep -v '^--$'
		echo "not ok - clang-tidy: $n findings in" \
			"$(grep -E ': (warning|error): ' "$out" | cut -d: -f1 | sort -u | wc -l) files"
		failed=$((failed + 1))
	fi
}

# cppcheck over every source file (headers through their includes), with the
# project's include directories; findings it must not report are listed, each
# with its reason, in scripts/cppcheck-suppressions.txt.
check_cppcheck() {
	local out=$work/cppcheck.out n sources
	mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep -E '\.cpp$')
	# Its build folder keeps each file's analysis while the file and what it
	# includes stay the same (the paths are relative: every checkout shares it).
	mkdir -p "$cache/cppcheck"
	cppcheck --std=c++20 --language=c++ --library=googletest --cppcheck-build-dir="$cache/cppcheck" \
		--enable=warning,performance,portability --inline-suppr --quiet -j "$jobs" \
		--suppress=missingIncludeSystem --suppressions-list="$top/scripts/cppcheck-suppressions.txt" \
		--template='{file}:{line}:{column}: {severity}: {message} [{id}]' \
		-I . -I service/client/include "${sources[@]}" >"$out" 2>&1
	n=$(grep -cE '^[^ ]+:[0-9]+:[0-9]+: [a-z]+: ' "$out")
	if [[ $n -eq 0 ]]; then
		echo "ok - cppcheck: ${#sources[@]} sources (and the headers they include)"
		passed=$((passed + 1))
	else
		cat "$out"
		echo "not ok - cppcheck: $n findings in" \
			"$(grep -E '^[^ ]+:[0-9]+:[0-9]+: [a-z]+: ' "$out" | cut -d: -f1 | sort -u | wc -l) files"
		failed=$((failed + 1))
	fi
}

for c in "${checks[@]}"; do
	case $c in
	format) check_format ;;
	tidy) check_tidy ;;
	cppcheck) check_cppcheck ;;
	*) echo "usage: $0 [format|tidy|cppcheck ...]" >&2; exit 2 ;;
	esac
done
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
