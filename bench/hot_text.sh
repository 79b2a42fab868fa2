#!/usr/bin/env bash
# Writes cmake/moxx-hot-text.ld: the code sections that moxx executes on
# the way to its commands (test, list, list --json, extract, to files and to
# standard output, of examples/demo.lbr), found by running a static moxx of
# the build one instruction at a time (bench/hot_text.cpp) and looking the
# addresses up in the linker's map of it (bench/hot_text.pl). The link puts
# them first, so that a run touches few pages of the program to start.
#
#   bench/hot_text.sh      BUILD=dir picks the build directory (default build)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$repo/build}
moxx=$build/moxx map=$build/moxx.map
if [ ! -x "$moxx" ] || [ ! -f "$map" ]; then
    echo "hot_text.sh: no moxx and moxx.map in $build (a static build makes both)" >&2
    exit 2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/hot-text.XXXXXX")
trap 'rm -rf "$work"' EXIT
c++ -std=c++20 -O2 -o "$work/trace" "$repo/bench/hot_text.cpp"
cp "$repo/examples/demo.lbr" "$work/demo.lbr"
mkdir "$work/out"
cd "$work"
n=0
for command in "test demo.lbr" "list demo.lbr" "list --json demo.lbr" \
    "extract -C out demo.lbr" "extract -p demo.lbr"; do
    # shellcheck disable=SC2086
    "$work/trace" "$moxx" $command >"$work/addresses.$n" 2>/dev/null || {
        echo "hot_text.sh: moxx $command failed" >&2
        exit 1
    }
    n=$((n + 1))
done
perl "$repo/bench/hot_text.pl" "$map" "$work"/addresses.* >"$work/hot.ld"
mv "$work/hot.ld" "$repo/cmake/moxx-hot-text.ld"
echo "cmake/moxx-hot-text.ld: $(grep -c '^    \*' "$repo/cmake/moxx-hot-text.ld") rules"
