#!/usr/bin/env bash
# Each decoder against a general LZW decoder on the same bytes, whole
# process against whole process: for every kind and version of compressed
# member, the corpus members of it that decode, taken in turn until they
# make some 16 MB of decoded bytes, are decoded by one run of
# decode_speed (bench/decode_speed.cpp); the same decoded bytes, compressed
# with `compress -b 12` (12-bit codes, as crunch uses), by ncompress's
# uncompress. Both write what they decode to /dev/null, run by run in turn
# (bench/interleave.cpp); the fastest run of each counts. Each kind's speed
# against uncompress's is printed beside its target, with "met" or
# "missed"; the status is 0 either way, as for every figure of bench/run.
#
#   bench/decode_speed.sh [LIBRARY_DIR]     (default ../shared/lbr-corpus)
#
# BUILD=dir uses that build directory (default build-bench); RUNS=n runs.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$repo/../shared/lbr-corpus}
build=${BUILD:-$repo/build-bench}
runs=${RUNS:-7}
bytes=16000000
[ -d "$corpus" ] || {
    echo "decode_speed.sh: no libraries in $corpus" >&2
    exit 2
}

# ncompress's own programs, by the package's list of files: the first
# uncompress on PATH may be another package's (gzip's shell script).
ncompress_program() {
    dpkg -L ncompress 2>/dev/null | grep -E "/$1(\\.real)?\$" | while read -r p; do
        [ -f "$p" ] && [ -x "$p" ] && echo "$p"
    done | sort | tail -n 1
}
compress=$(ncompress_program compress)
uncompress=$(ncompress_program uncompress)
if [ -z "$compress" ] || [ -z "$uncompress" ]; then
    echo "decode_speed.sh: ncompress's compress and uncompress are missing (Debian: ncompress)" >&2
    exit 2
fi

# A build directory of the caller's keeps its settings.
[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOX_TESTS=OFF >/dev/null
cmake --build "$build" -j 6 --target decode_speed >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-c++}" -std=c++20 -O2 -o "$work/interleave" "$repo/bench/interleave.cpp"
decoder=$build/decode_speed
: >"$work/none"

fastest() {
    perl -ne 'if (/"command": "'"$1"'", "times": \[([^\]]*)\]/) { my @t = sort { $a <=> $b } split /, /, $1; print "$t[0]\n" }' "$work/times.json"
}

echo "decoders against $uncompress (of $compress -b 12), whole process, the fastest of $runs runs"
printf '%-18s %9s %8s %8s %8s %7s %7s\n' kind "MB" "ms" "ms unc" "start" "speed" target
echo "-----------------------------------------------------------------------------"
# kind|version|label|target
while IFS='|' read -r kind version label target; do
    k=$work/$label
    "$decoder" gather "$corpus" "$kind" "$version" "$bytes" "$k.members" "$k.decoded" >"$k.log"
    "$compress" -b 12 -c "$k.decoded" >"$k.Z" || [ $? -eq 2 ] # 2: it did not shrink
    # Both decoders must give back the very bytes before either is timed.
    "$decoder" decode "$k.members" | cmp -s - "$k.decoded" ||
        { echo "decode_speed.sh: $label does not decode to its own bytes" >&2; exit 1; }
    "$uncompress" -c "$k.Z" | cmp -s - "$k.decoded" ||
        { echo "decode_speed.sh: uncompress does not give back the $label bytes" >&2; exit 1; }
    "$work/interleave" "$runs" 1 "$work/times.json" \
        mox true "$decoder decode $k.members" \
        uncompress true "$uncompress -c $k.Z" \
        start true "$decoder decode $work/none"
    ours=$(fastest mox) theirs=$(fastest uncompress) start=$(fastest start)
    awk -v l="$label" -v n="$(stat -c %s "$k.decoded")" -v o="$ours" -v u="$theirs" \
        -v s="$start" -v t="$target" 'BEGIN {
        r = u / o
        printf "%-18s %9.2f %8.1f %8.1f %6.1f %% %6.2fx %6.2fx %s\n", l, n / 1e6, o * 1e3,
            u * 1e3, s / o * 100, r, t, (r >= t ? "met" : "missed") }'
done <<'KINDS'
squeezed|1|squeezed|1.0
crunched|1|crunched-v1|1.0
crunched|2|crunched-v2|1.0
LZH-crunched|1|LZH-crunched-v1|0.6
LZH-crunched|2|LZH-crunched-v2|0.6
KINDS
echo "(MB: decoded bytes; start: a run of decode_speed that decodes nothing, against its run;"
echo " speed: decoded bytes a second against uncompress's on the same bytes)"
