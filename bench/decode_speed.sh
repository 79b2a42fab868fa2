#!/usr/bin/env bash
# The crunch decoder against a general LZW decoder on the same bytes: the
# corpus's crunched members decoded by uncrunch (bench/decode_speed.cpp),
# and what they decode to, compressed with `compress -b 12` (12-bit codes,
# as crunch uses), decoded by `uncompress`. Both in decoded bytes per
# second, the fastest of several runs.
#
#   bench/decode_speed.sh [LIBRARY_DIR]     (default ../shared/lbr-corpus)
#
# BUILD=dir uses that build directory (default build-bench).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$repo/../shared/lbr-corpus}
build=${BUILD:-$repo/build-bench}
runs=${RUNS:-7}
command -v compress >/dev/null || {
    echo "decode_speed.sh: compress and uncompress are missing (Debian: ncompress)" >&2
    exit 2
}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOX_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target decode_speed >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best_crunch=
for _ in $(seq "$runs"); do
    line=$("$build/decode_speed" "$corpus" "$work/decoded")
    rate=$(sed 's/.*: \([0-9.]*\) MB\/s$/\1/' <<<"$line")
    if [ -z "$best_crunch" ] || awk -v a="$rate" -v b="$best_crunch" 'BEGIN { exit !(a > b) }'; then
        best_crunch=$rate
    fi
done
echo "uncrunch:   $line"

compress -b 12 -c "$work/decoded" >"$work/decoded.Z"
size=$(stat -c %s "$work/decoded")
# uncompress decodes the whole file in one process; ten runs in one
# timing make its start-up small beside the decoding.
best_time=
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    for _ in 1 2 3 4 5 6 7 8 9 10; do uncompress -c "$work/decoded.Z" >/dev/null; done
    t=$(($(date +%s%N) - start))
    if [ -z "$best_time" ] || [ "$t" -lt "$best_time" ]; then best_time=$t; fi
done
best_lzw=$(awk -v n="$size" -v t="$best_time" 'BEGIN { printf "%.1f", n * 10 / (t / 1e9) / 1e6 }')
echo "uncompress: $size decoded bytes from $(stat -c %s "$work/decoded.Z") compressed, ten runs in $((best_time / 1000000)) ms"
echo "fastest: uncrunch $best_crunch MB/s, uncompress $best_lzw MB/s"
