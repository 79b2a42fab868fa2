// Each encoder's speed on one file's bytes, encoded whole as one member, in
// nanoseconds per input byte (the fastest of rounds over a second or more)
// and the size that it makes, one line a kind:
//   KIND NS_PER_BYTE BYTES_OUT
// bench/run sets these beside compress -b 12 and gzip -6 on the same file.
//   encode_speed FILE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "codec/encode.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: encode_speed FILE\n");
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(f)), {});
    if (!f || data.empty()) {
        std::fprintf(stderr, "encode_speed: can't read %s, or it is empty\n", argv[1]);
        return 1;
    }
    using clock = std::chrono::steady_clock;
    for (MemberKind kind : {KIND_SQUEEZED, KIND_CRUNCHED, KIND_LZH_CRUNCHED}) {
        double best = 1e9, seconds = 0;
        std::size_t made = 0;
        auto start = clock::now();
        // Other work on the machine only ever slows a round.
        for (int rounds = 0; rounds < 3 || seconds < 1.0; ++rounds) {
            auto round_start = clock::now();
            made = encode_member(kind, "BENCH.DAT", data.data(), data.size()).size();
            auto now = clock::now();
            best = std::min(best, std::chrono::duration<double>(now - round_start).count());
            seconds = std::chrono::duration<double>(now - start).count();
        }
        std::printf("%s %.2f %zu\n", kind_name(kind), best * 1e9 / double(data.size()), made);
    }
    return 0;
}
