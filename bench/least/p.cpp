// Print: the library mapped once; each member one message, then one write
// for each pass of up to 255 blocks (the passes show: text resumes after an
// end-of-text mark in the next pass).
#include "least.h"

using namespace least;

int main(int argc, char** argv) {
    if (argc < 2) die("usage: least-p library [names...]");
    char room[4096];
    const char* lib = library_name(argv[1], room);
    static names t;
    collect_names(t, argc, argv, 2);
    static directory d;
    size_t size;
    const unsigned char* all = map_library(lib, size, d);
    constexpr size_t PASS = 255 * BLOCK;
    static char shown[2 * PASS + 4];
    for (int i = 1; i < d.slots; ++i) {
        const unsigned char* e = d.entry(i);
        if (e[0] != ACTIVE) continue;
        char name[13];
        size_t n = display(e, name);
        if (!selected(t, name)) continue;
        size_t length;
        const unsigned char* member = extracting(all, size, e, name, n, length);
        for (size_t done = 0; done < length; done += PASS) {
            const char* pass = reinterpret_cast<const char*>(member + done);
            size_t count = length - done < PASS ? length - done : PASS;
            const void* mark = memchr(pass, 0x1A, count);
            size_t upto = mark ? size_t(static_cast<const char*>(mark) - pass) : count;
            char* to = shown;
            // Runs between line ends go by memcpy; each LF becomes CR LF.
            for (const char* p = pass; p < pass + upto;) {
                const char* lf = static_cast<const char*>(memchr(p, '\n', size_t(pass + upto - p)));
                const char* stop = lf ? lf : pass + upto;
                memcpy(to, p, size_t(stop - p));
                to += stop - p;
                if (!lf) break;
                *to++ = '\r', *to++ = '\n';
                p = lf + 1;
            }
            if (mark) memcpy(to, "\r\n\r\n", 4), to += 4;
            if (to > shown) say(shown, to);
        }
    }
    report_unmatched(t);
    return 0;
}
