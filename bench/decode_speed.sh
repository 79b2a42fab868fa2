#!/usr/bin/env bash
# Each decoder's speed over the corpus, in decoded bytes per second (the
# fastest of several runs), and the crunch decoder against a general LZW
# decoder on the same bytes: what the crunched members decode to, compressed
# with `compress -b 12` (12-bit codes, as crunch uses), decoded by
# `uncompress`. The crunch decoder is to be no slower per byte: the last
# line says met or MISSED, and the status is 0 either way, as for every
# figure of bench/run.
#
#   bench/decode_speed.sh [LIBRARY_DIR]     (default ../shared/lbr-corpus)
#
# BUILD=dir uses that build directory (default build-bench); RUNS=n runs.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$repo/../shared/lbr-corpus}
build=${BUILD:-$repo/build-bench}
runs=${RUNS:-7}
command -v compress >/dev/null || {
    echo "decode_speed.sh: compress and uncompress are missing (Debian: ncompress)" >&2
    exit 2
}
[ -d "$corpus" ] || {
    echo "decode_speed.sh: no libraries in $corpus" >&2
    exit 2
}

# A build directory of the caller's keeps its settings.
[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target decode_speed >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

faster() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b == "" || a > b) }'; }

# Each kind's line is that of its fastest run, as the figures below are.
declare -A best
for kind in squeezed crunched LZH-crunched; do
    best[$kind]=
    fastest=
    for _ in $(seq "$runs"); do
        line=$("$build/decode_speed" "$corpus" "$kind" "$work/$kind.decoded")
        rate=$(sed 's/.*: \([0-9.]*\) MB\/s$/\1/' <<<"$line")
        if faster "$rate" "${best[$kind]}"; then best[$kind]=$rate fastest=$line; fi
    done
    printf '%-13s %s\n' "$kind:" "$fastest"
done

compress -b 12 -c "$work/crunched.decoded" >"$work/decoded.Z"
size=$(stat -c %s "$work/crunched.decoded")
# uncompress decodes the whole file in one process; ten runs in one
# timing make its start-up small beside the decoding.
best_time=
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    for _ in 1 2 3 4 5 6 7 8 9 10; do uncompress -c "$work/decoded.Z" >/dev/null; done
    t=$(($(date +%s%N) - start))
    if [ -z "$best_time" ] || [ "$t" -lt "$best_time" ]; then best_time=$t; fi
done
lzw=$(awk -v n="$size" -v t="$best_time" 'BEGIN { printf "%.1f", n * 10 / (t / 1e9) / 1e6 }')
echo "uncompress:   the crunched members' $size decoded bytes from $(stat -c %s "$work/decoded.Z") compressed, ten runs in $((best_time / 1000000)) ms"
echo
echo "fastest, MB of decoded bytes a second"
printf '%-13s %8s\n' squeezed "${best[squeezed]}" crunched "${best[crunched]}" \
    LZH-crunched "${best[LZH-crunched]}" "uncompress" "$lzw"
awk -v c="${best[crunched]}" -v u="$lzw" 'BEGIN {
    printf "crunched / uncompress: %.2f x the speed, %s\n", c / u, (c >= u ? "met" : "MISSED") }'
