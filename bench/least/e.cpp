// Extract: the library mapped once; each member one message, one create and
// one write straight from the file cache.
#include "least.h"

using namespace least;

int main(int argc, char** argv) {
    if (argc < 2) die("usage: least-e library [names...]");
    char room[4096];
    const char* lib = library_name(argv[1], room);
    static names t;
    collect_names(t, argc, argv, 2);
    static directory d;
    size_t size;
    const unsigned char* all = map_library(lib, size, d);
    for (int i = 1; i < d.slots; ++i) {
        const unsigned char* e = d.entry(i);
        if (e[0] != ACTIVE) continue;
        char name[13];
        size_t n = display(e, name);
        if (!selected(t, name)) continue;
        char line[64];
        char* at = text(line, "Extracting ");
        at = text(at, name, n);
        say(line, text(at, "\n"));
        size_t start = size_t(u16(e + 12)) * BLOCK, length = size_t(u16(e + 14)) * BLOCK;
        if (start + length > size) die("member cut short");
        for (size_t k = 0; k < n; ++k)
            if (name[k] == '/' || name[k] == '\\' || (unsigned char)name[k] < 0x20 ||
                name[k] == 0x7F)
                die("name beyond the benchmark's");
        int out = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0) die(name);
        put(out, all + start, length, name);
    }
    report_unmatched(t);
    return 0;
}
